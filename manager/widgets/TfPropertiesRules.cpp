// The task properties dialog's handlers: the model's rules applied to the controls, the live labels and the
// checks before saving with the page and control they bring forward.
#include "TfProperties.h"

#include "Messages.h"

#include "model/ConfigController.h"
#include "model/HostKeyProbe.h"
#include "model/NotifyProbe.h"

#include "core/FtpSecurity.h"
#include "core/FtpSecurityRules.h"
#include "core/TaskText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <tuple>

namespace {

using Rule = void (*)(RuleChecks&, RuleEffects&);

// Pairs a control's object name with the rule its toggle runs. connectHandlers finds the control
// with child<>(), so each name must match an objectName set when the pages were built.
struct Trigger {
    const char* control;
    Rule rule;
};

// Check boxes run their handler on every change of their state; radio buttons when they become checked.
const Trigger CheckTriggers[] = {
    {"chkUnlimited", TaskRules::chkUnlimitedClick}, {"chkLogFile", TaskRules::chkLogFileClick},
    {"chkSummary", TaskRules::chkLogFileClick},     {"chkEMail", TaskRules::chkEMailClick},
    {"chkZipLogFile", TaskRules::chkEMailClick},    {"chkEMailError", TaskRules::chkEMailClick},
    {"chkZipped", TaskRules::chkZippedClick},       {"chkFTPMirror1", TaskRules::chkZippedClick},
    {"chkFTPpassive", TaskRules::chkZippedClick},   {"chkISC_USER", TaskRules::chkZippedClick},
    {"chkISC_PASSWORD", TaskRules::chkZippedClick}, {"chkS3Upload", TaskRules::chkZippedClick},
    {"chkS3PathStyle", TaskRules::chkZippedClick},
};

// Both radios of a pair run the same rule, which reads both states through checks(). toggled fires
// for the button turning off too, so connectHandlers runs the rule only when on is true.
const Trigger RadioTriggers[] = {
    {"optFile", TaskRules::optFileClick},
    {"optDevice", TaskRules::optFileClick},
    {"optPlain", TaskRules::optPlainClick},
    {"optSmart", TaskRules::optPlainClick},
};

// The combo index of the SFTP choice. This holds because the combo was filled in ChoiceNames
// order.
constexpr int SftpChoice = static_cast<int>(FtpSecurity::Sftp);

} // namespace

// Must run after the pages are built: every lookup here goes by object name, and m_preserved,
// m_hour, m_minute and m_ftpSecurity must already be set.
void TfProperties::connectHandlers() {
    for (const Trigger& trigger : CheckTriggers) {
        const Rule rule = trigger.rule;
        // toggled also fires on setChecked() from apply() or while a form is being shown. runRule
        // returns early while m_loading is set, so loading does not run rules one control at a
        // time.
        connect(child<QCheckBox>(trigger.control), &QCheckBox::toggled, this, [this, rule] { runRule(rule); });
    }
    for (const Trigger& trigger : RadioTriggers) {
        const Rule rule = trigger.rule;
        connect(child<QRadioButton>(trigger.control), &QRadioButton::toggled, this, [this, rule](bool on) {
            if (on)
                runRule(rule);
        });
    }
    connect(m_preserved, &QSlider::valueChanged, this, &TfProperties::trkPreservedChange);
    connect(m_hour, &QSlider::valueChanged, this, &TfProperties::trkBakTimeChange);
    connect(m_minute, &QSlider::valueChanged, this, &TfProperties::trkBakTimeChange);

    connect(child<QAbstractButton>("cmdDatabase"), &QAbstractButton::clicked, this, &TfProperties::cmdDatabaseClick);
    connect(child<QAbstractButton>("cmdLogFile"), &QAbstractButton::clicked, this, [this] {
        pickFile(child<QLineEdit>("txtLogFile"), "Log file",
                 {QStringLiteral("Log files (*.log)"), QStringLiteral("All files (*)")}, FilePick::AnyName);
    });
    // The box is looked up once here and captured, not looked up again on each click.
    for (const auto& [button, box] :
         {std::pair{"cmdBeforeExecute", "txtBeforeExecuteFile"}, {"cmdAfterExecute", "txtAfterExecuteFile"}}) {
        QLineEdit* target = child<QLineEdit>(box);
        connect(child<QAbstractButton>(button), &QAbstractButton::clicked, this, [this, target] {
            pickFile(target, "Application to execute", {QStringLiteral("All files (*)")}, FilePick::Program);
        });
    }
    connect(child<QAbstractButton>("cmdLocalFolder"), &QAbstractButton::clicked, this,
            [this] { pickFolder(child<QLineEdit>("txtLocalFolder"), "Backup Folder"); });
    connect(child<QAbstractButton>("cmdMirrorFolder"), &QAbstractButton::clicked, this,
            [this] { pickFolder(child<QLineEdit>("txtMirrorFolder"), "Mirror Folder"); });
    connectFtpSecurity();
    connectNotifyTests();
}

void TfProperties::connectFtpSecurity() {
    // The combo was filled before this connect, so filling it never reached cboFTPSecurityChange.
    connect(m_ftpSecurity, &QComboBox::currentIndexChanged, this, &TfProperties::cboFTPSecurityChange);
    connect(child<QAbstractButton>("cmdFTPCAFile"), &QAbstractButton::clicked, this, [this] {
        pickFile(child<QLineEdit>("txtFTPCAFile"), "CA certificates file",
                 {QStringLiteral("Certificates (*.pem, *.crt) (*.pem *.crt)"), QStringLiteral("All files (*.*) (*)")},
                 FilePick::Existing);
    });
    connect(child<QAbstractButton>("cmdSFTPKeyFile"), &QAbstractButton::clicked, this, [this] {
        pickFile(child<QLineEdit>("txtSFTPKeyFile"), "Private key file", {QStringLiteral("All files (*.*) (*)")},
                 FilePick::Existing);
    });
    // cboFTPSecurityChange reads m_hostKeyProbe, which exists only from this line on.
    m_hostKeyProbe = new HostKeyProbe(this);
    connect(child<QAbstractButton>("cmdSFTPHostKey"), &QAbstractButton::clicked, this,
            &TfProperties::cmdSFTPHostKeyClick);
    connect(m_hostKeyProbe, &HostKeyProbe::finished, this, &TfProperties::hostKeyProbed);
}

// Applies the choice's enable and check effects, then enables Get fingerprint only for SFTP with
// no probe running. While loading it stops there, keeping the port as stored. Otherwise
// portAfterChange rewrites the port text from the choice it was shown for (m_shownFtpSecurity) to
// the new one, and the new choice becomes the shown one.
void TfProperties::cboFTPSecurityChange(int security) {
    RuleEffects effects;
    FtpSecurityRules::cboFTPSecurityChange(security, effects);
    apply(effects);
    child<QWidget>("cmdSFTPHostKey")->setEnabled(security == SftpChoice && !m_hostKeyProbe->running());
    if (m_loading)
        return;
    QLineEdit* port = child<QLineEdit>("txtFTPport");
    port->setText(QString::fromStdString(
        FtpSecurityRules::portAfterChange(port->text().toStdString(), m_shownFtpSecurity, security)));
    m_shownFtpSecurity = security;
}

void TfProperties::cmdSFTPHostKeyClick() {
    // The probe gets the task as the dialog holds it now, before saving. An empty host stops here
    // with an error and focus on the host box.
    const TGBAKTask task = TaskToSave(form());
    if (task.FTPhost.empty()) {
        Messages::error(this, QStringLiteral("Insert FTP host."));
        child<QWidget>("txtFTPhost")->setFocus();
        return;
    }
    // The button is disabled only when the probe started; hostKeyProbed enables it again.
    if (m_hostKeyProbe->start(task, m_config.options()))
        child<QWidget>("cmdSFTPHostKey")->setEnabled(false);
}

void TfProperties::hostKeyProbed(bool ok, const QString& text) {
    // Enables the button by the current choice, which may have changed while the probe ran.
    child<QWidget>("cmdSFTPHostKey")->setEnabled(m_ftpSecurity->currentIndex() == SftpChoice);
    if (!ok) {
        Messages::error(this, QStringLiteral("The server's host key could not be read: ") + text);
        return;
    }
    const QString server =
        child<QLineEdit>("txtFTPhost")->text() + QLatin1Char(':') + child<QLineEdit>("txtFTPport")->text();
    const QString question =
        QStringLiteral("The server %1 shows this host key:\n\n%2\n\nTrust it only if it is the fingerprint the "
                       "server's administrator gives you (ssh-keygen -lf on the server's host key). Pin this key "
                       "for the uploads?")
            .arg(server, text);
    // The fingerprint is pinned only if the user confirms; declining leaves the box unchanged.
    if (Messages::confirm(this, question))
        child<QLineEdit>("txtSFTPHostKey")->setText(text);
}

void TfProperties::connectNotifyTests() {
    // Both probes exist before the loop connects them and before updateNotifyTests reads their
    // running state.
    m_pingProbe = new NotifyProbe(NotifyProbe::Kind::Ping, this);
    m_webhookProbe = new NotifyProbe(NotifyProbe::Kind::Webhook, this);
    for (const auto& [probe, button, box] :
         {std::tuple{m_pingProbe, "cmdTestPing", "txtPingURL"}, {m_webhookProbe, "cmdTestWebhook", "txtWebhookURL"}}) {
        connect(child<QLineEdit>(box), &QLineEdit::textChanged, this, &TfProperties::updateNotifyTests);
        // probe and button are copied into the lambda. If start succeeds, the button stays
        // disabled until notifyTested refreshes it.
        connect(child<QAbstractButton>(button), &QAbstractButton::clicked, this,
                [this, probe = probe, button = button] {
                    // The URL as typed, not yet saved, and the rest of the task as the dialog holds it.
                    if (probe->start(m_taskNumber, TaskToSave(form()), m_config.options()))
                        child<QWidget>(button)->setEnabled(false);
                });
        connect(probe, &NotifyProbe::finished, this, &TfProperties::notifyTested);
    }
    // Sets the buttons' first state from the boxes as they are now.
    updateNotifyTests();
}

// A button is enabled only when its probe is idle and NotifyProbe::canSend accepts its box's text.
// Both are recomputed because one slot serves both boxes and both probes.
void TfProperties::updateNotifyTests() {
    child<QWidget>("cmdTestPing")
        ->setEnabled(!m_pingProbe->running() && NotifyProbe::canSend(child<QLineEdit>("txtPingURL")->text()));
    child<QWidget>("cmdTestWebhook")
        ->setEnabled(!m_webhookProbe->running() && NotifyProbe::canSend(child<QLineEdit>("txtWebhookURL")->text()));
}

// One slot serves both probes, so it refreshes both buttons before showing the result.
void TfProperties::notifyTested(bool ok, const QString& text) {
    updateNotifyTests();
    if (ok)
        Messages::information(this, text);
    else
        Messages::error(this, text);
}

// Reads the eleven states the rules work from. Each name must exist as a QAbstractButton.
RuleChecks TfProperties::checks() const {
    auto on = [this](const char* name) { return child<QAbstractButton>(name)->isChecked(); };
    RuleChecks c;
    c.file = on("optFile");
    c.device = on("optDevice");
    c.plain = on("optPlain");
    c.smart = on("optSmart");
    c.unlimited = on("chkUnlimited");
    c.logFile = on("chkLogFile");
    c.summary = on("chkSummary");
    c.eMail = on("chkEMail");
    c.eMailError = on("chkEMailError");
    c.zipped = on("chkZipped");
    c.zipLogFile = on("chkZipLogFile");
    return c;
}

// Enables first, then sets checks, each by object name. setChecked emits toggled, so a change here
// can run a check box's own rule through runRule in turn, unless m_loading is set.
void TfProperties::apply(const RuleEffects& effects) {
    for (const auto& [name, on] : effects.enabled)
        child<QWidget>(name)->setEnabled(on);
    for (const auto& [name, on] : effects.checked)
        child<QAbstractButton>(name)->setChecked(on);
}

// Does nothing while m_loading is set. Otherwise each call reads fresh states, runs one rule and
// applies its effects.
void TfProperties::runRule(void (*rule)(RuleChecks&, RuleEffects&)) {
    if (m_loading)
        return;
    RuleChecks c = checks();
    RuleEffects effects;
    rule(c, effects);
    apply(effects);
}

// Brings every dependent control in line with the current states at once. Four rules collect into
// one set of effects, then the FTP choice, both slider labels and chkZippedClick follow. That last
// one goes through runRule, so it is skipped while m_loading is set.
void TfProperties::updateControlStates() {
    RuleChecks c = checks();
    RuleEffects effects;
    TaskRules::optFileClick(c, effects);
    TaskRules::chkLogFileClick(c, effects);
    TaskRules::chkEMailClick(c, effects);
    TaskRules::optPlainClick(c, effects);
    apply(effects);
    cboFTPSecurityChange(m_ftpSecurity->currentIndex());
    trkPreservedChange();
    trkBakTimeChange();
    runRule(TaskRules::chkZippedClick);
}

void TfProperties::trkPreservedChange() {
    m_preservedLabel->setText(QString::number(m_preserved->value()));
}

void TfProperties::trkBakTimeChange() {
    // TaskTimeText turns the two slider values into the label's text, so moving either slider
    // updates it.
    m_timeLabel->setText(QString::fromStdString(TaskTimeText(m_hour->value(), m_minute->value())));
}

// ValidateTask may rewrite the form's local folder, mirror folder and host key. Those three are
// copied back to their boxes whether or not the check passes. On failure the message is shown only
// if the user was not already asked through the confirm callback. Then the failing page, and for
// Target its sub-page, comes forward and the named control takes focus. The page enum is used as
// the tab index, so its order must match the tab order.
bool TfProperties::validateTask() {
    TaskForm current = form();
    TaskCheckContext context{m_setup.iscUser, m_setup.iscPassword, m_aliases, [this](const std::string& question) {
                                 return Messages::confirm(this, QString::fromStdString(question));
                             }};
    const std::optional<TaskCheckFailure> failed = ValidateTask(current, context);
    child<QLineEdit>("txtLocalFolder")->setText(QString::fromStdString(current.task.LocalFldr));
    child<QLineEdit>("txtMirrorFolder")->setText(QString::fromStdString(current.task.MirrorFldr));
    child<QLineEdit>("txtSFTPHostKey")->setText(QString::fromStdString(current.task.SFTPHostKey));
    if (!failed)
        return true;
    if (!failed->asked)
        Messages::error(this, QString::fromStdString(failed->message));
    m_pages->setCurrentIndex(static_cast<int>(failed->page));
    if (failed->page == PropertiesPage::Target)
        showTargetPage(failed->targetPage);
    child<QWidget>(failed->focus)->setFocus();
    return false;
}
