#include "ManagerProgram.h"

#include "Messages.h"
#include "TfSplash.h"

#include "model/RunController.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTimer>

ManagerProgram::ManagerProgram(ProgramSetup setup) : m_setup(std::move(setup)) {}

ManagerProgram::~ManagerProgram() {
    if (m_splash)
        delete m_splash.data();
}

bool ManagerProgram::start() {
    if (!m_instanceGuard.acquire()) {
        // The second instance touches nothing: no file, no scheduler, no service.
        Messages::error(nullptr, QStringLiteral("Quorvel already active."));
        return false;
    }
    m_splash = new TfSplash();
    m_splash->show();
    m_splash->repaint();
    QApplication::processEvents();

    QApplication::setQuitOnLastWindowClosed(false);
    m_main = std::make_unique<TfMain>(m_setup.manager);
    QObject::connect(m_main.get(), &TfMain::closed, qApp, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(m_main.get(), &TfMain::activated, m_main.get(), [this] {
        if (m_splash)
            m_splash->close();
    });
    if (m_setup.splashWait.count() > 0) {
        QEventLoop wait;
        QTimer::singleShot(m_setup.splashWait, &wait, &QEventLoop::quit);
        wait.exec();
    }
    QApplication::processEvents();

    if (m_main->hiddenStart()) {
        m_splash->close();
        // Only the tray icon shows; without a tray the window starts minimised so it can be brought back.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            m_main->hideToTray();
        else
            m_main->showMinimized();
    } else {
        m_main->show();
        m_main->raise();
        m_main->activateWindow();
        // Some platforms never activate a window (offscreen, no window manager): the splash goes anyway.
        QTimer::singleShot(0, m_splash.data(), &QWidget::close);
    }
    return true;
}

int ManagerProgram::run() {
    m_signals = std::make_unique<QuitSignals>();
    QObject::connect(m_signals.get(), &QuitSignals::received, m_signals.get(), [this] { endBySignal(); });
    if (!start())
        return 1;
    // A signal that came during the start has ended no event loop (or only the splash's wait): the window is
    // shut down here.
    if (m_signalled)
        m_main->shutDown(false);
    else
        QApplication::exec();
    // A signal asks for the end now: the runs are stopped at once, cleaning up after themselves.
    m_main->runs().finish(m_signalled ? std::chrono::milliseconds(0) : m_setup.runGrace);
    return 0;
}

void ManagerProgram::endBySignal() {
    m_signalled = true;
    if (m_main) {
        m_main->shutDown(false);
        return;
    }
    // Before the main window there is only the box telling that another manager runs: closing it ends the start.
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        box->reject();
}
