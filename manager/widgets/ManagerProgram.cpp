#include "ManagerProgram.h"

#include "Messages.h"
#include "TfSplash.h"

#include "model/RunController.h"

#include <QApplication>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTimer>

ManagerProgram::ManagerProgram(ProgramSetup setup) : m_setup(std::move(setup)) {}

ManagerProgram::~ManagerProgram() {
    if (m_splash)
        delete m_splash.data();
}

bool ManagerProgram::start() {
    if (!m_lock.acquire()) {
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
    if (!start())
        return 1;
    QApplication::exec();
    m_main->runs().finish(m_setup.runGrace);
    return 0;
}
