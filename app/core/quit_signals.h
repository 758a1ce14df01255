#pragma once
// SIGTERM, SIGINT and SIGHUP (a session's logout, Ctrl+C, a script's stop) turned into a clean
// end on the main thread: the handler only writes the signal's number down a pipe that the
// event loop reads. The clean end is the caller's; this keeps it from hanging.

#include <QList>
#include <QObject>
#include <chrono>

class QSocketNotifier;

class OvQuitSignals : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kGrace{5};

  // Watches SIGTERM, SIGINT and SIGHUP, each unless it was ignored when this was made (a
  // background job's SIGINT, nohup's SIGHUP stay ignored). One per process, on the main thread.
  explicit OvQuitSignals(QObject* parent = nullptr);
  // Puts back what each watched signal did before.
  ~OvQuitSignals() override;

  const QList<int>& watched() const { return _watched; }
  bool ending() const { return _ending; }

 signals:
  // The first of the watched signals: the clean end is to begin. From then on a further
  // SIGTERM or SIGHUP is ignored, while a SIGINT, or the end taking longer than kGrace, ends
  // the program at once by the signal's own default.
  void endRequested(int signal);

 private:
  void readPipe();
  void begin(int signal);

  QList<int> _watched;
  QSocketNotifier* _notifier = nullptr;
  bool _ending = false;
};
