#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
class SignalPipe;

// The signals that end the manager as its Shutdown command does: SIGTERM (a kill, the end of the session), SIGHUP
// (its terminal went away) and SIGINT. They reach the object's thread through a signal pipe read by a socket
// notifier, so the slots connected to received() may do anything. The previous handling comes back when the
// object goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the handlers could not be installed: the signals keep their default effect.
    bool installed() const { return m_pipe != nullptr; }

signals:
    void received(int signal);

private:
    void readPipe();

    std::unique_ptr<SignalPipe> m_pipe;
    QSocketNotifier* m_notifier = nullptr;
};
