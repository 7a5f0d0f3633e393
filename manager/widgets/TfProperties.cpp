/*
 * Edits one backup task in a fixed-size dialog of seven tabs whose controls are found again by
 * object name. On the first show, formShow lists the known databases and aliases, builds a default
 * TaskForm and, for an existing task, overlays that task's stored section. showForm then pushes
 * the form into the controls. form() reads the controls back through the same binding tables, so
 * both directions cover the same fields. OK validates the form, converts it with TaskToSave,
 * writes it through ConfigController, rereads the task list, emits saved with the task number and
 * only then accepts.
 */
#include "TfProperties.h"

#include "Artwork.h"
#include "Messages.h"
#include "TfInformation.h"

#include "core/KnownDatabases.h"
#include "model/ConfigController.h"

#include "core/ProfileStore.h"
#include "core/Trace.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Restores the cursor when it leaves scope, so early returns inside a guarded block still undo the
// override; each object pushes and pops exactly one override.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// fromStdString decodes the bytes as UTF-8.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A radio button of a pair set without checking its partner: unchecking one checks nothing.
void setRadio(QRadioButton* button, bool on) {
    // Nothing to change, so the exclusivity is not touched.
    if (button->isChecked() == on)
        return;
    // Qt ignores setChecked(false) on the checked button of an auto-exclusive set; switching
    // exclusivity off for the call lets the button really go unchecked.
    button->setAutoExclusive(false);
    button->setChecked(on);
    button->setAutoExclusive(true);
}

// Pairs a line edit's object name with a string member of TGBAKTask. showForm and form() walk the
// same table, so a new text field needs one entry here and a child widget of that name.
struct BoxBinding {
    const char* name;
    std::string TGBAKTask::*field;
};

// Serves both the check boxes and the radio buttons, since both map to a bool member.
struct CheckBinding {
    const char* name;
    bool TGBAKTask::*field;
};

// txtPassword is listed here but form() may overwrite its value with the stored password.
const BoxBinding Boxes[] = {
    {"txtUser", &TGBAKTask::UserName},
    {"txtPassword", &TGBAKTask::Password},
    {"txtLocalFolder", &TGBAKTask::LocalFldr},
    {"txtMirrorFolder", &TGBAKTask::MirrorFldr},
    {"txtZipPass", &TGBAKTask::ZIPpass},
    {"txtDevice", &TGBAKTask::DeviceName},
    {"txtFTPhost", &TGBAKTask::FTPhost},
    {"txtFTPuser", &TGBAKTask::FTPuser},
    {"txtFTPpass", &TGBAKTask::FTPpass},
    {"txtFTPfolder", &TGBAKTask::FTPfolder},
    {"txtFTPCAFile", &TGBAKTask::FTPCAFile},
    {"txtSFTPHostKey", &TGBAKTask::SFTPHostKey},
    {"txtSFTPKeyFile", &TGBAKTask::SFTPKeyFile},
    {"txtSFTPKeyPass", &TGBAKTask::SFTPKeyPass},
    {"txtS3Endpoint", &TGBAKTask::S3Endpoint},
    {"txtS3Region", &TGBAKTask::S3Region},
    {"txtS3Bucket", &TGBAKTask::S3Bucket},
    {"txtS3Prefix", &TGBAKTask::S3Prefix},
    {"txtS3AccessKey", &TGBAKTask::S3AccessKey},
    {"txtS3SecretKey", &TGBAKTask::S3SecretKey},
    {"txtS3CAFile", &TGBAKTask::S3CAFile},
    {"txtSkipData", &TGBAKTask::SkipData},
    {"txtLogFile", &TGBAKTask::LogFileName},
    {"txtEmailSubject", &TGBAKTask::EmailSubject},
    {"txtPingURL", &TGBAKTask::PingURL},
    {"txtWebhookURL", &TGBAKTask::WebhookURL},
    {"txtAddress", &TGBAKTask::Address},
    {"txtSMTP", &TGBAKTask::SMTP},
    {"txtSMTPuser", &TGBAKTask::SMTPuser},
    {"txtSMTPpass", &TGBAKTask::SMTPpass},
    {"txtBeforeExecuteFile", &TGBAKTask::BeforeExecute},
    {"txtAfterExecuteFile", &TGBAKTask::AfterExecute},
};

const CheckBinding Checks[] = {
    {"chkISC_USER", &TGBAKTask::UseISC_USER},
    {"chkISC_PASSWORD", &TGBAKTask::UseISC_PASSWORD},
    {"chkFTPMirror1", &TGBAKTask::FTPMirror1},
    {"chkZipped", &TGBAKTask::Zipped},
    {"chkFTPpassive", &TGBAKTask::FTPpassive},
    {"chkS3Upload", &TGBAKTask::S3Upload},
    {"chkS3PathStyle", &TGBAKTask::S3PathStyle},
    {"chkUseServiceManager", &TGBAKTask::UseServiceManager},
    {"chkCompressed", &TGBAKTask::Compressed},
    {"chkGarbage", &TGBAKTask::Garbage},
    {"chkChecksum", &TGBAKTask::Checksum},
    {"chkLimbo", &TGBAKTask::Limbo},
    {"chkMetadata", &TGBAKTask::Metadata},
    {"chkTransportable", &TGBAKTask::Transportable},
    {"chkVerifyRestore", &TGBAKTask::VerifyRestore},
    {"chkLogFile", &TGBAKTask::LogFile},
    {"chkSummary", &TGBAKTask::Summary},
    {"chkZipLogFile", &TGBAKTask::ZipLogFile},
    {"chkEMail", &TGBAKTask::EMail},
    {"chkEMailError", &TGBAKTask::EMailError},
    {"chkUnlimited", &TGBAKTask::UnlimitedPlainSet},
    {"chkMonday", &TGBAKTask::Monday},
    {"chkTuesday", &TGBAKTask::Tuesday},
    {"chkWednesday", &TGBAKTask::Wednesday},
    {"chkThursday", &TGBAKTask::Thursday},
    {"chkFriday", &TGBAKTask::Friday},
    {"chkSaturday", &TGBAKTask::Saturday},
    {"chkSunday", &TGBAKTask::Sunday},
};

// Set through setRadio, so a task with both File and Device false shows neither button checked,
// and form() reads both back as false.
const CheckBinding Radios[] = {
    {"optFile", &TGBAKTask::File},
    {"optDevice", &TGBAKTask::Device},
    {"optPlain", &TGBAKTask::Plain},
    {"optSmart", &TGBAKTask::Smart},
};

} // namespace

TfProperties::TfProperties(QWidget* parent, ConfigController& config, PropertiesSetup setup, bool newTask,
                           int taskNumber)
    : QDialog(parent), m_config(config), m_setup(std::move(setup)), m_newTask(newTask), m_taskNumber(taskNumber) {
    setObjectName(QStringLiteral("TfProperties"));
    setWindowTitle(newTask ? QStringLiteral("New Backup Task") : QStringLiteral("Properties"));
    // Only a close button in the title bar, and a hint to Windows not to offer resizing.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("tabProperties"));
    m_pages->setMinimumSize(382, 350);
    layout->addWidget(m_pages);
    // Pages are added in tab order; each build function fills the page that addPage returns.
    buildSource(addPage("tabSource", "Source", ":/pictures/imgsource.svg",
                        "Specify database to backup and insert your user account. Database syntax:\n"
                        "Local  = /path/dbase.fdb  or  alias\n"
                        "TCP/IP = server[/port]:/path/dbase.fdb  or  server[/port]:alias\n"
                        "URL    = inet://server[:port]/path-or-alias"));
    buildTarget(addPage("tabTarget", "Target", ":/pictures/imgtarget.svg",
                        "Select target device or backup file location.  Backup file can be zipped and mirrored on "
                        "another drive/computer."));
    buildOptions(addPage("tabOptions", "Options", ":/pictures/imggbakoptions.svg",
                         "Select GBAK options and execution priority."));
    buildLogging(addPage("tabLogging", "Logging", ":/pictures/imglogging.svg",
                         "Specify if you want a log information file and check if you want to receive it in your "
                         "mailbox."));
    buildEmail(addPage("tabEmail", "Email", ":/pictures/imgemail.svg",
                       "Specify email subject text and settings to receive logging information file. If your mail "
                       "server requires authentication then also fill your account username and password."));
    buildBackupPlan(addPage("tabBackupPlan", "Backup plan", ":/pictures/imgplan.svg",
                            "Configure backup execution time an select your preferred backup file rotation "
                            "strategy."));
    buildActions(addPage("TabSheet1", "Actions", ":/pictures/imgactions.svg",
                         "Configure program to run before or / and after execution of backup task."));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The buttons are found later by object name, so the names here must match the child lookups
    // below.
    for (const auto& [name, caption] : {std::pair{"cmdOK", "OK"}, {"cmdCancel", "Cancel"}}) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(QString::fromLatin1(caption));
        // Neither is the default or the cancel button: Enter and Esc do not close the dialog.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Connected only after the loop has created both buttons, since child looks them up by name.
    connect(child<QPushButton>("cmdOK"), &QPushButton::clicked, this, &TfProperties::cmdOKClick);
    connect(child<QPushButton>("cmdCancel"), &QPushButton::clicked, this, &QDialog::reject);
    // Runs after every page is built, so all named controls exist when handlers are attached.
    connectHandlers();
    // On the screen's middle, not on the main window's.
    CentreOnScreen(this);
}

void TfProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loading happens once, after the first show; hiding and showing the dialog again keeps the
    // user's edits instead of reloading.
    if (!m_shown) {
        m_shown = true;
        formShow();
    }
}

void TfProperties::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Swallowed so neither key reaches QDialog, which would reject or accept; every other key goes
    // on to QDialog.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfProperties::formShow() {
    WaitCursor wait;
    // The default form depends on what was found, so the scan and the alias read come before
    // NewTaskForm.
    const KnownDatabases known = ScanInterbaseIni(m_setup.interbaseIni);
    m_aliases = ReadDatabaseAliases(m_setup.databasesConf);
    TaskForm form = NewTaskForm(known, m_aliases);
    // Databases from the ini scan come first in the list, then the aliases.
    m_database->clear();
    for (const std::string& database : known.databases)
        m_database->addItem(qs(database));
    for (const std::string& alias : m_aliases)
        m_database->addItem(qs(alias));
    if (!m_newTask) {
        const bool trace = m_config.options().Trace;
        const std::string number = std::to_string(m_taskNumber);
        std::ignore = WriteTrace(trace, "Trying to read task #" + number + " properties.");
        ProfileStore store;
        std::ignore = store.load(m_config.path());
        // The section is named "Task" plus the number; task 3 reads section "Task3". Stored values
        // overwrite the defaults, which remain where a key is absent.
        ReadTaskSection(store.find("Task" + number), form);
        std::ignore = WriteTrace(trace, "Task #" + number + " properties read.");
    }
    // Control states are updated after the values are shown, so they follow the loaded task.
    showForm(form);
    updateControlStates();
}

void TfProperties::showForm(const TaskForm& form) {
    // Raised for the whole fill and lowered at the end.
    m_loading = true;
    const TGBAKTask& t = form.task;
    m_database->setEditText(qs(t.Database));
    for (const BoxBinding& box : Boxes)
        child<QLineEdit>(box.name)->setText(qs(t.*box.field));
    child<QLineEdit>("txtConfirmPsw")->setText(qs(form.confirmPassword));
    // Kept so form() can return these values when the user leaves the boxes alone.
    m_loadedPassword = t.Password;
    m_loadedConfirm = form.confirmPassword;
    child<QLineEdit>("txtFTPport")->setText(qs(form.ftpPort));
    child<QLineEdit>("txtSMTPport")->setText(qs(form.smtpPort));
    for (const CheckBinding& check : Checks)
        child<QCheckBox>(check.name)->setChecked(t.*check.field);
    for (const CheckBinding& radio : Radios)
        setRadio(child<QRadioButton>(radio.name), t.*radio.field);
    // Checks the button whose id equals the stored number.
    m_priority->button(t.Priority)->setChecked(true);
    m_mailSecurity->button(t.MailSecurity)->setChecked(true);
    // A number the box does not know leaves it without a choice (-1); saving then asks for one.
    m_ftpSecurity->setCurrentIndex(t.FTPSecurity >= 0 && t.FTPSecurity < m_ftpSecurity->count() ? t.FTPSecurity : -1);
    m_shownFtpSecurity = m_ftpSecurity->currentIndex();
    m_preserved->setValue(t.Preserved);
    m_hour->setValue(t.Time);
    m_minute->setValue(t.Minute);
    // Enabled has no control on these pages; it passes through unchanged to form().
    m_taskEnabled = t.Enabled;
    m_loading = false;
}

TaskForm TfProperties::form() const {
    TaskForm form;
    TGBAKTask& t = form.task;
    t.Database = m_database->currentText().toStdString();
    for (const BoxBinding& box : Boxes)
        t.*box.field = child<QLineEdit>(box.name)->text().toStdString();
    form.confirmPassword = child<QLineEdit>("txtConfirmPsw")->text().toStdString();
    // The boxes hold 127 characters: a longer stored password the user did not touch is kept whole.
    if (!child<QLineEdit>("txtPassword")->isModified())
        t.Password = m_loadedPassword;
    if (!child<QLineEdit>("txtConfirmPsw")->isModified())
        form.confirmPassword = m_loadedConfirm;
    form.ftpPort = child<QLineEdit>("txtFTPport")->text().toStdString();
    form.smtpPort = child<QLineEdit>("txtSMTPport")->text().toStdString();
    for (const CheckBinding& check : Checks)
        t.*check.field = child<QCheckBox>(check.name)->isChecked();
    for (const CheckBinding& radio : Radios)
        t.*radio.field = child<QRadioButton>(radio.name)->isChecked();
    // checkedId gives -1 when no button in the group is checked.
    t.Priority = m_priority->checkedId();
    t.MailSecurity = m_mailSecurity->checkedId();
    // -1 when the box has no choice.
    t.FTPSecurity = m_ftpSecurity->currentIndex();
    t.Preserved = m_preserved->value();
    t.Time = m_hour->value();
    t.Minute = m_minute->value();
    t.Enabled = m_taskEnabled;
    return form;
}

void TfProperties::cmdOKClick() {
    // On a failed check the dialog stays open and nothing is written.
    if (!validateTask())
        return;
    const TGBAKTask task = TaskToSave(form());
    {
        WaitCursor wait;
        // number is handed to writeNewTask, and m_taskNumber takes its value only after a
        // successful write; an existing task is written under its own number as a string.
        int32_t number = m_taskNumber;
        const bool written =
            m_newTask ? m_config.writeNewTask(task, number) : m_config.writeTask(std::to_string(m_taskNumber), task);
        // A failed write returns before accept, so the dialog stays open with the user's input.
        if (!written)
            return;
        m_taskNumber = number;
        // The task list is reread before saved is emitted, so receivers see the new data.
        m_config.readTasks(false);
        emit saved(m_taskNumber);
    }
    // The wait cursor's block has closed by now, so the notice appears with the normal cursor.
    SchedulerOptions& options = m_config.options();
    // The restart notice is shown only when Startup is 1 and InfoRefresh is set.
    if (options.Startup == 1 && options.InfoRefresh)
        TfInformation::show(this,
                            QStringLiteral("After any tasks modifications, you need to update the scheduler service "
                                           "with a manual restart."),
                            options.InfoRefresh);
    accept();
}

void TfProperties::showTargetPage(TargetPage page) {
    const int index = static_cast<int>(page); // the buttons' order: Local, FTP, S3
    // Button ids equal the stack's page indexes, so both move to the same page.
    m_targetButtons->button(index)->setChecked(true);
    m_targetPages->setCurrentIndex(index);
}

void TfProperties::cmdDatabaseClick() {
    // The choice is written into the combo box's editor, which holds the database text.
    QLineEdit* box = m_database->lineEdit();
    pickFile(box, "Database to backup", {QStringLiteral("Databases (*.fdb *.gdb)"), QStringLiteral("All files (*)")},
             FilePick::Existing);
}

void TfProperties::pickFile(QLineEdit* box, const char* title, const QStringList& filters, FilePick pick) {
    // One file dialog is created on first use and reused; every call below resets the title,
    // filters, suffix and modes, so earlier settings do not carry over.
    if (!m_fileDialog) {
        m_fileDialog = new QFileDialog(this);
        m_fileDialog->setObjectName(QStringLiteral("dlgGBAKFolder"));
        m_fileDialog->setOption(QFileDialog::HideNameFilterDetails);
        m_fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    m_fileDialog->setWindowTitle(QString::fromLatin1(title));
    m_fileDialog->setNameFilters(filters);
    // A name is taken as typed: no suffix is added to one without it.
    m_fileDialog->setDefaultSuffix(QString());
    // Only AnyName accepts a name that does not exist yet.
    m_fileDialog->setFileMode(pick == FilePick::AnyName ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Programs: only files that can be run (and folders to go through) are listed.
    m_fileDialog->setFilter(pick == FilePick::Program
                                ? QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot
                                : QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    const QString current = box->text();
    // Opens in the folder of the current text: "/data/db/emp.fdb" opens "/data/db/". Text with no
    // slash leaves the dialog in its last folder.
    const int slash = current.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        m_fileDialog->setDirectory(current.left(slash + 1));
    // Cancel, or an empty selection, leaves the box unchanged; otherwise the first selected file
    // is taken.
    if (m_fileDialog->exec() == QDialog::Accepted && !m_fileDialog->selectedFiles().isEmpty())
        box->setText(m_fileDialog->selectedFiles().constFirst());
}

void TfProperties::pickFolder(QLineEdit* box, const char* title) {
    const QString current = box->text();
    // Starts from the box's text; cancelling returns an empty string, which leaves the box as it
    // was.
    const QString folder = QFileDialog::getExistingDirectory(this, QString::fromLatin1(title), current);
    if (!folder.isEmpty())
        box->setText(folder);
}
