/*
 * Bridges the quit signals into received(): a notifier on the pipe's read end drains them on this
 * object's thread.
 */
#include "QuitSignals.h"

#include "platform/SignalPipe.h"

#include <QSocketNotifier>

#include <csignal>

QuitSignals::QuitSignals(QObject* parent) : QObject(parent), m_pipe(SignalPipe::Install({SIGTERM, SIGHUP, SIGINT})) {
    if (!m_pipe)
        return;
    m_notifier = new QSocketNotifier(m_pipe->readEnd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

// The notifier goes first: it must not watch a closed descriptor.
QuitSignals::~QuitSignals() {
    delete m_notifier;
}

void QuitSignals::readPipe() {
    // Each signal queued since the last read is emitted, in the order take() returns them.
    for (const int signal : m_pipe->take())
        emit received(signal);
}
