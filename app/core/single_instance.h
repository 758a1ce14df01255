#pragma once
// One copy of the program per preference store. The copy that runs holds a lock file in
// the store's folder for its whole run and listens on a local socket named after that
// folder; a later start on the same store asks it to come forward and ends.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The token a launcher hands a new start so that the window it brings up may take the
// focus: the variable it came in and its value.
struct OvActivation {
  QString variable;  // "XDG_ACTIVATION_TOKEN" or "DESKTOP_STARTUP_ID"
  QString token;

  bool operator==(const OvActivation&) const = default;
  // From this process's environment: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID; none
  // when neither is set.
  static std::optional<OvActivation> fromEnvironment();
};

class OvSingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    first,       // this copy holds the lock: start as usual
    unguarded,   // no lock could be made: start as usual, unguarded
    handedOver,  // the running copy took the request to come forward
    noAnswer,    // another copy holds the lock and did not answer in time
  };

  static constexpr std::chrono::milliseconds kPatience{5000};
  static constexpr qsizetype kLineLimit = 1024;
  static constexpr std::chrono::milliseconds kLineTime{1000};

  // `folder`: the preference store's folder (made when missing).
  explicit OvSingleInstance(QString folder, QObject* parent = nullptr);
  // Lets go of the lock and stops listening.
  ~OvSingleInstance() override;

  // Takes the lock when it is free; true when it is held by this copy or cannot be made at
  // all (then unguarded() is true). Never waits.
  bool tryTake();
  // Listens for later starts; only the lock's holder does. A leftover socket file is
  // removed first.
  bool listen();
  // Takes the lock, else asks the holder to come forward, retrying both for `patience`
  // (the holder may be starting or quitting).
  QCoro::Task<Claim> claim(std::optional<OvActivation> activation,
                           std::chrono::milliseconds patience = kPatience);

  bool holds() const { return _fd >= 0; }
  bool unguarded() const { return _unguarded; }
  // The holder's process id as its lock file names it; 0 when unknown.
  qint64 holderPid() const { return _holderPid; }
  QString lockPath() const;
  QString socketPath() const { return _socketPath; }

  // Where the copy on `folder` listens: a short hash of the folder's canonical path, in
  // XDG_RUNTIME_DIR when set, else the temp folder.
  static QString socketPathFor(const QString& folder);
  // The line a later start sends, and what the server makes of one (none: not a request).
  static QByteArray requestLine(const std::optional<OvActivation>& activation);
  static std::optional<std::optional<OvActivation>> parseRequest(const QByteArray& line);

 signals:
  // A later start asked this copy to come forward, with its activation token if any.
  void comeForward(std::optional<OvActivation> activation);

 private:
  void runUnguarded(const QString& why);
  void readHolder();
  void accept();
  void serve(QLocalSocket* socket);
  QCoro::Task<bool> _ask(QByteArray line, std::chrono::steady_clock::time_point deadline);

  QString _folder;
  QString _socketPath;
  int _fd = -1;
  bool _unguarded = false;
  qint64 _holderPid = 0;
  QPointer<QLocalServer> _server;
};
