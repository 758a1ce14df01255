#pragma once
// One copy of the program per preference store. The copy that runs holds a lock file in
// the store's folder for its whole run and listens on a local socket named after that
// folder, in a folder only its user may enter; a later start on the same store asks it to
// come forward and ends.

#include <qcoro/qcorotask.h>
#include <sys/types.h>
#include <unistd.h>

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
    first,        // this copy holds the lock: start as usual
    unguarded,    // no lock could be made: start as usual, unguarded
    handedOver,   // the running copy took the request to come forward
    noAnswer,     // another copy holds the lock and did not answer in time
    unreachable,  // another copy holds the lock and no socket of this user's leads to it
  };

  static constexpr std::chrono::milliseconds kPatience{5000};
  static constexpr qsizetype kLineLimit = 1024;
  static constexpr std::chrono::milliseconds kLineTime{1000};

  // `folder`: the preference store's folder (made when missing). `trusted`: the user whose
  // folder, socket file and peer alone count as another copy of this program (by default the
  // effective user).
  explicit OvSingleInstance(QString folder, QObject* parent = nullptr);
  OvSingleInstance(QString folder, uid_t trusted, QObject* parent = nullptr);
  // Lets go of the lock and stops listening.
  ~OvSingleInstance() override;

  // Takes the lock when it is free; true when it is held by this copy or cannot be made at
  // all (then unguarded() is true). Never waits.
  bool tryTake();
  // Listens for later starts; only the lock's holder does. A leftover socket file is
  // removed first. False, logged once, when there is no private folder or no listening.
  bool listen();
  // Takes the lock, else asks the holder to come forward, retrying both for `patience`
  // (the holder may be starting or quitting). A socket, or a folder for it, that is not the
  // trusted user's is never connected to: the claim is then unreachable at once.
  QCoro::Task<Claim> claim(std::optional<OvActivation> activation,
                           std::chrono::milliseconds patience = kPatience);

  bool holds() const { return _fd >= 0; }
  bool unguarded() const { return _unguarded; }
  // The holder's process id as its lock file names it; 0 when unknown.
  qint64 holderPid() const { return _holderPid; }
  QString lockPath() const;
  QString socketPath() const { return _socketPath; }

  // The folder the sockets of `trusted`'s copies live in: XDG_RUNTIME_DIR when it is a folder
  // of that user's; else the toolkit's runtime folder in the temp folder (made 0700 when
  // missing) when it is a real folder of that user's that nobody else may enter; none
  // otherwise (as when another user could have made or opened it first).
  static std::optional<QString> privateFolder(uid_t trusted);
  // Where the copy on `folder` listens: a short hash of the folder's canonical path, in the
  // private folder; empty when there is none.
  static QString socketPathFor(const QString& folder, uid_t trusted = ::geteuid());
  // The line a later start sends, and what the server makes of one (none: not a request).
  static QByteArray requestLine(const std::optional<OvActivation>& activation);
  static std::optional<std::optional<OvActivation>> parseRequest(const QByteArray& line);

 signals:
  // A later start asked this copy to come forward, with its activation token if any.
  void comeForward(std::optional<OvActivation> activation);

 private:
  enum class Asked { answered, unanswered, untrusted };

  QString ownSocketPath();
  void runUnguarded(const QString& why);
  void readHolder();
  void accept();
  void serve(QLocalSocket* socket);
  QCoro::Task<Asked> _ask(QByteArray line, std::chrono::steady_clock::time_point deadline);

  QString _folder;
  uid_t _trusted;
  QString _socketPath;
  int _fd = -1;
  bool _unguarded = false;
  bool _listenFailed = false;
  bool _placed = false;
  QString _ownSocketPath;
  qint64 _holderPid = 0;
  QPointer<QLocalServer> _server;
};
