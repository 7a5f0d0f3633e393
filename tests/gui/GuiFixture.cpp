#include "GuiFixture.h"

#include "core/ProgramFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>

#include <filesystem>

namespace fs = std::filesystem;

GuiFolder::GuiFolder(const std::string& config) {
    setProgramFolder(m_dir.path());
    if (!config.empty())
        writeFile(m_dir.file("QUORMAN.CFG"), config);
    fs::create_directories(gbakFolder());
    fs::copy_file(GUI_TEST_DATA "/stand-in-gbak", gbakFolder() + "/gbak");
    fs::create_directories(m_dir.file("systemd/units"));
    fs::create_directories(m_dir.file("systemd/running"));
    fs::copy_file(GUI_TEST_DATA "/fake-systemctl", m_dir.file("systemd/systemctl"));
}

GuiFolder::~GuiFolder() = default;

std::string GuiFolder::config() const {
    return readFile(m_dir.file("QUORMAN.CFG"));
}

SystemdSetup GuiFolder::systemd() const {
    SystemdSetup setup;
    setup.unitFolder = m_dir.file("systemd/units");
    setup.runtimeFolder = m_dir.file("systemd/running");
    setup.systemctl = m_dir.file("systemd/systemctl");
    return setup;
}

void GuiFolder::installService(const std::string& state) {
    writeFile(m_dir.file("systemd/units/quorsvc.service"), "[Service]\n");
    setServiceState(state);
}

void GuiFolder::setServiceState(const std::string& state) {
    writeFile(m_dir.file("systemd/systemctl.state"), state + "\n");
}

std::string GuiFolder::systemctlLog() const {
    return fileExists(m_dir.file("systemd/systemctl.log")) ? readFile(m_dir.file("systemd/systemctl.log")) : "";
}

ModalAnswerer::ModalAnswerer(QString answer) : m_answer(std::move(answer)) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

QStringList ModalAnswerer::texts() const {
    QStringList all;
    for (const ModalSeen& modal : m_seen)
        all << modal.text;
    return all;
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || (m_leave && m_leave(modal)))
        return;
    if (m_hook)
        m_hook(modal);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_seen.append({box->objectName(), box->windowTitle(), box->text()});
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == m_answer) {
                button->click();
                return;
            }
        }
        box->reject();
        return;
    }
    QString text;
    for (QLabel* label : modal->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            text = label->text();
    }
    m_seen.append({modal->objectName(), modal->windowTitle(), text});
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->accept();
    else
        modal->close();
}
