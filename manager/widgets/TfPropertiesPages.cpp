// The seven pages of the task properties dialog: every control with its object name, caption and accessible name.
#include "TfProperties.h"

#include "Artwork.h"

#include "core/FtpSecurityRules.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Reads each literal as Latin-1, one byte per character; every caption, object name and accessible
// name in these pages goes through it.
QString latin(const char* text) {
    return QString::fromLatin1(text);
}

// The object name is set only when given. A label without one cannot be found by child<>(), which
// searches by object name.
QLabel* label(QWidget* parent, const char* caption, const char* name = nullptr) {
    auto* item = new QLabel(latin(caption), parent);
    if (name)
        item->setObjectName(latin(name));
    return item;
}

// The object name is the key that later lookups such as child<QLineEdit>("txtLogFile") use, so
// renaming a box here means renaming it at each lookup too. The accessible name is simplified, so
// the padded "Username        (optional)" is read as "Username (optional)". A maxLength of 0 or
// less keeps Qt's default limit.
QLineEdit* lineEdit(QWidget* parent, const char* name, const char* accessible, bool masked = false, int maxLength = 0) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(latin(name));
    box->setAccessibleName(latin(accessible).simplified());
    if (masked)
        box->setEchoMode(QLineEdit::Password);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    return box;
}

// The caption doubles as the accessible name. The rules file connects to the box's toggled signal
// through this object name.
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(latin(caption), parent);
    box->setObjectName(latin(name));
    box->setAccessibleName(latin(caption));
    return box;
}

QRadioButton* radio(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QRadioButton(latin(caption), parent);
    button->setObjectName(latin(name));
    button->setAccessibleName(latin(caption));
    return button;
}

// Frame captions are padded with spaces, as in " Source ". The accessible name is trimmed so those
// spaces are not read out.
QGroupBox* group(QWidget* parent, const char* caption, const char* name = nullptr) {
    auto* box = new QGroupBox(latin(caption), parent);
    if (name)
        box->setObjectName(latin(name));
    box->setAccessibleName(latin(caption).trimmed());
    return box;
}

// A row of a box and its browse button.
QHBoxLayout* withButton(QWidget* box, QWidget* button) {
    // The box gets stretch 1 and the button none, so only the box widens on resize. A spacing of 2
    // keeps the button close to its box.
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
}

// "Send test" beside a notification URL; the accessible name and the tip say which.
QPushButton* testButton(QWidget* parent, const char* name, const char* accessible) {
    // The tip adds to the accessible name: "Send a test ping" gives "Send a test ping now, to the
    // URL as typed". Auto-default is off, so the button never becomes the dialog's default button
    // that Enter presses while it has focus.
    auto* button = new QPushButton(QStringLiteral("Send test"), parent);
    button->setObjectName(latin(name));
    button->setAccessibleName(latin(accessible));
    button->setToolTip(latin(accessible) + QStringLiteral(" now, to the URL as typed"));
    button->setAutoDefault(false);
    return button;
}

// A radio group of three columns; its buttons are name + each item's text ("optPriorityNormal").
QButtonGroup* radioGroup(QGroupBox* box, const char* name, const QStringList& items) {
    // The buttons sit in one row, one per item. Each button's id is its index in items, so {"Low",
    // "Normal", "High"} gives ids 0, 1, 2 and names optPriorityLow, optPriorityNormal,
    // optPriorityHigh. Anything that reads the group by id depends on this order. The group is a
    // child of the box and lives as long as it does.
    auto* buttons = new QButtonGroup(box);
    auto* row = new QHBoxLayout(box);
    for (int index = 0; index < items.size(); ++index) {
        auto* button = new QRadioButton(items[index], box);
        button->setObjectName(latin(name) + items[index]);
        button->setAccessibleName(items[index]);
        buttons->addButton(button, index);
        row->addWidget(button);
    }
    return buttons;
}

// The value starts at low, because setRange clamps the default of 0 into the range. Page Up and
// Page Down move by page, and ticks drawn below the bar are tick apart.
QSlider* trackBar(QWidget* parent, const char* name, const char* accessible, int low, int high, int page, int tick) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(latin(name));
    bar->setAccessibleName(latin(accessible));
    bar->setRange(low, high);
    bar->setPageStep(page);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(tick);
    return bar;
}

} // namespace

// Every page gets a QVBoxLayout that starts with a header: a 32×32 picture and word-wrapped text.
// The build* methods fetch that layout with static_cast<QVBoxLayout*>, so their pages must come
// from here, and m_pages must already exist. The picture's name is "img" plus the page name
// without its first three characters, so "tabXyz" gives "imgXyz".
QWidget* TfProperties::addPage(const char* name, const char* caption, const char* picture, const char* text) {
    auto* page = new QWidget(m_pages);
    page->setObjectName(latin(name));
    auto* layout = new QVBoxLayout(page);
    auto* header = new QHBoxLayout;
    auto* image = new QLabel(page);
    image->setObjectName(QStringLiteral("img") + latin(name).mid(3));
    image->setFixedSize(32, 32);
    image->setPixmap(SvgPixmap(latin(picture), QSize(32, 32), devicePixelRatioF()));
    header->addWidget(image, 0, Qt::AlignTop);
    auto* about = new QLabel(latin(text), page);
    about->setWordWrap(true);
    header->addWidget(about, 1);
    layout->addLayout(header);
    m_pages->addTab(page, latin(caption));
    return page;
}

// A fixed 23×23 tool button with a 16-pixel folder icon. The icon carries its own QIcon::Disabled
// pixmap, so a button that a rule disables shows that glyph instead of Qt's greyed-out one.
QAbstractButton* TfProperties::browseButton(QWidget* parent, const char* name, const char* accessible) {
    auto* button = new QToolButton(parent);
    button->setObjectName(latin(name));
    button->setAccessibleName(latin(accessible));
    button->setToolTip(latin(accessible));
    button->setFixedSize(23, 23);
    QIcon glyph;
    glyph.addPixmap(SvgPixmap(QStringLiteral(":/icons/cmdfldractive.svg"), QSize(16, 16), devicePixelRatioF()));
    glyph.addPixmap(SvgPixmap(QStringLiteral(":/icons/cmdfldractive-disabled.svg"), QSize(16, 16), devicePixelRatioF()),
                    QIcon::Disabled);
    button->setIcon(glyph);
    button->setIconSize(QSize(16, 16));
    return button;
}

void TfProperties::buildSource(QWidget* page) {
    // The cast holds only because the page was made by addPage, whose layout is a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* source = group(page, " Source ");
    auto* sourceRows = new QVBoxLayout(source);
    QLabel* databaseLabel = label(source, "Database to backup");
    sourceRows->addWidget(databaseLabel);
    // Kept as a member instead of being looked up by name each time it is used.
    m_database = new QComboBox(source);
    m_database->setObjectName(QStringLiteral("cboDatabase"));
    m_database->setAccessibleName(QStringLiteral("Database to backup"));
    m_database->setEditable(true);
    // On Linux a screen reader names an editable box by its label (the relation), and its edit by its own name;
    // the box's text is its value.
    m_database->lineEdit()->setAccessibleName(QStringLiteral("Database to backup"));
    // The buddy ties the label to the combo box; that label relation is what names the box on
    // Linux.
    databaseLabel->setBuddy(m_database);
    // NoInsert keeps typed text out of the drop-down list, so the list holds only the entries put
    // there by code.
    m_database->setInsertPolicy(QComboBox::NoInsert);
    sourceRows->addLayout(withButton(m_database, browseButton(source, "cmdDatabase", "Browse for the database")));
    layout->addWidget(source);

    QGroupBox* account = group(page, " User account ");
    auto* grid = new QGridLayout(account);
    grid->addWidget(label(account, "User name"), 0, 0);
    grid->addWidget(lineEdit(account, "txtUser", "User name"), 0, 1);
    grid->addWidget(label(account, "Password"), 1, 0);
    // Both password boxes are masked and capped at 127 characters.
    grid->addWidget(lineEdit(account, "txtPassword", "Password", true, 127), 1, 1);
    grid->addWidget(label(account, "Confirm password"), 2, 0);
    grid->addWidget(lineEdit(account, "txtConfirmPsw", "Confirm password", true, 127), 2, 1);
    grid->addWidget(checkBox(account, "chkISC_USER", "Use ISC_USER"), 3, 0);
    grid->addWidget(checkBox(account, "chkISC_PASSWORD", "Use ISC_PASSWORD"), 3, 1);
    layout->addWidget(account);
    layout->addStretch(1);
}

// Three checkable buttons switch a stack of three sub-pages. Each button's group id equals its
// sub-page's index, so idClicked can drive setCurrentIndex directly: clicking id 1 shows
// tabTargetFTP. QButtonGroup is exclusive by default, so exactly one switch stays checked.
void TfProperties::buildTarget(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* target = group(page, " Target ");
    auto* rows = new QVBoxLayout(target);
    auto* switches = new QHBoxLayout;
    m_targetButtons = new QButtonGroup(target);
    m_targetPages = new QStackedWidget(target);
    m_targetPages->setObjectName(QStringLiteral("pcTarget"));
    const char* names[] = {"tabTargetGeneral", "tabTargetFTP", "tabTargetS3"};
    const char* captions[] = {"Local", "FTP", "S3"};
    for (int index = 0; index < 3; ++index) {
        auto* button = new QPushButton(latin(captions[index]), target);
        // The sub-page name without its first three characters, after "cmd": "tabTargetFTP" gives
        // "cmdTargetFTP".
        button->setObjectName(QStringLiteral("cmd") + latin(names[index]).mid(3));
        button->setAccessibleName(latin(captions[index]));
        button->setCheckable(true);
        button->setAutoDefault(false);
        m_targetButtons->addButton(button, index);
        switches->addWidget(button);
        auto* sub = new QWidget(m_targetPages);
        sub->setObjectName(latin(names[index]));
        m_targetPages->addWidget(sub);
    }
    switches->addStretch(1);
    // Checks the first switch so it matches the stack, which shows its first sub-page,
    // tabTargetGeneral, at start.
    m_targetButtons->button(0)->setChecked(true);
    connect(m_targetButtons, &QButtonGroup::idClicked, m_targetPages, &QStackedWidget::setCurrentIndex);
    rows->addLayout(switches);
    rows->addWidget(m_targetPages);
    // The sub-pages are filled only after the loop has added all three to the stack; indexes 0 to
    // 2 follow the names array.
    buildTargetLocal(m_targetPages->widget(0));
    buildTargetFtp(m_targetPages->widget(1));
    buildTargetS3(m_targetPages->widget(2));
    layout->addWidget(target, 1);
}

void TfProperties::buildTargetLocal(QWidget* page) {
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    // optFile and optDevice share this parent, so Qt's auto-exclusive radio buttons allow only one
    // of them to be checked.
    rows->addWidget(radio(page, "optFile", "Backup file"));
    rows->addWidget(label(page, "Backup folder", "lblLocalFolder"));
    rows->addLayout(withButton(lineEdit(page, "txtLocalFolder", "Backup folder"),
                               browseButton(page, "cmdLocalFolder", "Browse for the backup folder")));
    rows->addWidget(label(page, "Mirror backup folder (optional)", "lblMirrorFolder"));
    rows->addLayout(withButton(lineEdit(page, "txtMirrorFolder", "Mirror backup folder (optional)"),
                               browseButton(page, "cmdMirrorFolder", "Browse for the mirror backup folder")));
    auto* checks = new QHBoxLayout;
    // These three check boxes, like chkZipped, run a rule in the rules file whenever they are
    // toggled.
    checks->addWidget(checkBox(page, "chkFTPMirror1", "Mirror to FTP server"));
    checks->addWidget(checkBox(page, "chkS3Upload", "Upload to S3 bucket"));
    checks->addWidget(checkBox(page, "chkZipped", "Zip backup file"));
    rows->addLayout(checks);
    auto* zip = new QHBoxLayout;
    zip->addWidget(label(page, "Zip password (optional)", "lblZipPass"));
    zip->addWidget(lineEdit(page, "txtZipPass", "Zip password (optional)", true), 1);
    rows->addLayout(zip);
    rows->addWidget(radio(page, "optDevice", "Storage device (tape)"));
    auto* device = new QHBoxLayout;
    device->addWidget(label(page, "Device ID", "lblDevice"));
    device->addWidget(lineEdit(page, "txtDevice", "Device ID"), 1);
    rows->addLayout(device);
    rows->addStretch(1);
}

void TfProperties::buildTargetFtp(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label(page, "Host", "lblFTPhost"), 0, 0);
    grid->addWidget(lineEdit(page, "txtFTPhost", "Host"), 1, 0);
    grid->addWidget(label(page, "Port", "lblFTPport"), 0, 1);
    auto* port = lineEdit(page, "txtFTPport", "Port");
    // A fixed 60-pixel width is enough for a port number and keeps the host box wide.
    port->setFixedWidth(60);
    grid->addWidget(port, 1, 1);
    // The spaces in the label's caption set "(optional)" apart on screen. lineEdit collapses them
    // in the box's accessible name.
    grid->addWidget(label(page, "Username                            (optional)", "lblFTPuser"), 2, 0, 1, 2);
    grid->addWidget(lineEdit(page, "txtFTPuser", "Username                            (optional)"), 3, 0, 1, 2);
    grid->addWidget(label(page, "Password", "lblFTPpass"), 4, 0, 1, 2);
    grid->addWidget(lineEdit(page, "txtFTPpass", "Password", true), 5, 0, 1, 2);
    grid->addWidget(label(page, "Remote folder (optional)", "lblFTPfolder"), 6, 0, 1, 2);
    grid->addWidget(lineEdit(page, "txtFTPfolder", "Remote folder (optional)"), 7, 0, 1, 2);
    grid->addWidget(checkBox(page, "chkFTPpassive", "Passive mode"), 8, 0, 1, 2);
    // The security controls continue at grid row 9, right after the passive-mode row 8.
    buildFtpSecurity(page, grid, 9);
}

// Each labelled() call takes two rows, pre-incrementing row once for the label and once for the
// field. Starting at 9, the security row is 9, the CA file 10–11, the host key 12–13, the key file
// 14–15 and the passphrase 16–17. Row 18 then gets the stretch and takes up spare height below.
void TfProperties::buildFtpSecurity(QWidget* page, QGridLayout* grid, int row) {
    auto* security = new QHBoxLayout;
    security->addWidget(label(page, "Security", "lblFTPSecurity"));
    m_ftpSecurity = new QComboBox(page);
    m_ftpSecurity->setObjectName(QStringLiteral("cboFTPSecurity"));
    m_ftpSecurity->setAccessibleName(QStringLiteral("Security"));
    // Items are added in ChoiceNames order, so a combo index is a choice number. The rules file
    // compares it with static_cast<int>(FtpSecurity::Sftp).
    for (const char* name : FtpSecurityRules::ChoiceNames)
        m_ftpSecurity->addItem(latin(name));
    security->addWidget(m_ftpSecurity, 1);
    grid->addLayout(security, row, 0, 1, 2);
    const auto labelled = [&](const char* caption, const char* labelName, QLayout* field) {
        grid->addWidget(label(page, caption, labelName), ++row, 0, 1, 2);
        grid->addLayout(field, ++row, 0, 1, 2);
    };
    labelled("CA file (optional)", "lblFTPCAFile",
             withButton(lineEdit(page, "txtFTPCAFile", "CA file (optional)"),
                        browseButton(page, "cmdFTPCAFile", "Browse for the CA certificates file")));
    // A push button, not a browse button: its click starts a host-key probe through
    // cmdSFTPHostKeyClick. Auto-default is off so Enter never starts a network probe.
    auto* probe = new QPushButton(QStringLiteral("Get fingerprint"), page);
    probe->setObjectName(QStringLiteral("cmdSFTPHostKey"));
    probe->setAccessibleName(QStringLiteral("Get fingerprint"));
    probe->setToolTip(QStringLiteral("Connect to the server and show its host key for confirmation"));
    probe->setAutoDefault(false);
    labelled("Host key fingerprint (SHA256:...)", "lblSFTPHostKey",
             withButton(lineEdit(page, "txtSFTPHostKey", "Host key fingerprint"), probe));
    labelled("Private key file (optional)", "lblSFTPKeyFile",
             withButton(lineEdit(page, "txtSFTPKeyFile", "Private key file (optional)"),
                        browseButton(page, "cmdSFTPKeyFile", "Browse for the private key file")));
    // The passphrase box is wrapped in a layout only because labelled() takes a QLayout as its
    // field.
    auto* passphrase = new QHBoxLayout;
    passphrase->addWidget(lineEdit(page, "txtSFTPKeyPass", "Key passphrase (optional)", true));
    labelled("Key passphrase (optional)", "lblSFTPKeyPass", passphrase);
    grid->setRowStretch(row + 1, 1);
}

void TfProperties::buildTargetS3(QWidget* page) {
    // Endpoint and region sit side by side, then the bucket beside the path-style switch. Columns
    // share width 3:2, so the left boxes get more room. Row 10 takes the spare height so the rows
    // stay at the top.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label(page, "Endpoint URL", "lblS3Endpoint"), 0, 0);
    grid->addWidget(lineEdit(page, "txtS3Endpoint", "Endpoint URL"), 1, 0);
    grid->addWidget(label(page, "Region", "lblS3Region"), 0, 1);
    grid->addWidget(lineEdit(page, "txtS3Region", "Region"), 1, 1);
    grid->addWidget(label(page, "Bucket", "lblS3Bucket"), 2, 0);
    grid->addWidget(lineEdit(page, "txtS3Bucket", "Bucket"), 3, 0);
    // chkS3PathStyle is one of the check boxes whose toggle runs a rule in the rules file.
    grid->addWidget(checkBox(page, "chkS3PathStyle", "Path-style addressing"), 3, 1);
    grid->addWidget(label(page, "Key prefix (optional)", "lblS3Prefix"), 4, 0, 1, 2);
    grid->addWidget(lineEdit(page, "txtS3Prefix", "Key prefix (optional)"), 5, 0, 1, 2);
    grid->addWidget(label(page, "Access key", "lblS3AccessKey"), 6, 0);
    grid->addWidget(lineEdit(page, "txtS3AccessKey", "Access key"), 7, 0);
    grid->addWidget(label(page, "Secret key", "lblS3SecretKey"), 6, 1);
    grid->addWidget(lineEdit(page, "txtS3SecretKey", "Secret key", true), 7, 1);
    grid->addWidget(label(page, "CA file (optional)", "lblS3CAFile"), 8, 0, 1, 2);
    grid->addWidget(lineEdit(page, "txtS3CAFile", "CA file (optional)"), 9, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(10, 1);
}

void TfProperties::buildOptions(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    // This check and chkVerifyRestore sit on the page itself, outside the Options group.
    layout->addWidget(checkBox(page, "chkUseServiceManager", "Create backup using Service Manager"));
    QGroupBox* options = group(page, " Options ");
    auto* rows = new QVBoxLayout(options);
    rows->addWidget(checkBox(options, "chkCompressed", "Do not create a compressed backup"));
    rows->addWidget(checkBox(options, "chkGarbage", "Do not garbage collect during backup"));
    rows->addWidget(checkBox(options, "chkChecksum", "Ignore checksums during backup"));
    rows->addWidget(checkBox(options, "chkLimbo", "Ignore limbo transactions during backup"));
    rows->addWidget(checkBox(options, "chkMetadata", "Backup metadata only, no data"));
    rows->addWidget(checkBox(options, "chkTransportable", "Create a transportable backup"));
    layout->addWidget(options);
    layout->addWidget(checkBox(page, "chkVerifyRestore", "Verify the backup by a test restore"));
    // The group box and its buttons share the base name: the box is optPriority, and its buttons
    // are optPriorityLow, optPriorityNormal and optPriorityHigh with ids 0, 1 and 2.
    QGroupBox* priority = group(page, " Process priority ", "optPriority");
    m_priority =
        radioGroup(priority, "optPriority", {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High")});
    layout->addWidget(priority);
    QGroupBox* skip = group(page, " Skip data (without quotes) ");
    auto* skipRow = new QVBoxLayout(skip);
    skipRow->addWidget(lineEdit(skip, "txtSkipData", "Skip data (without quotes)"));
    layout->addWidget(skip);
    layout->addStretch(1);
}

void TfProperties::buildLogging(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* logging = group(page, " GBAK logging ");
    auto* rows = new QVBoxLayout(logging);
    // chkLogFile, chkSummary, chkZipLogFile, chkEMail and chkEMailError below are found by name in
    // the rules file, and toggling any of them runs a rule.
    rows->addWidget(checkBox(logging, "chkLogFile", "Create a log file"));
    rows->addLayout(withButton(lineEdit(logging, "txtLogFile", "Log file"),
                               browseButton(logging, "cmdLogFile", "Browse for the log file")));
    rows->addWidget(checkBox(logging, "chkSummary", "Summary only"));
    rows->addWidget(checkBox(logging, "chkZipLogFile", "Include log file in ZIP"));
    rows->addWidget(checkBox(logging, "chkEMail", "E-mail log file"));
    layout->addWidget(logging);
    QGroupBox* errors = group(page, " Task ERROR logging ");
    auto* errorRows = new QVBoxLayout(errors);
    errorRows->addWidget(checkBox(errors, "chkEMailError", "E-mail error log file when an error occurs"));
    layout->addWidget(errors);
    layout->addStretch(1);
}

void TfProperties::buildEmail(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* settings = group(page, " Email settings ");
    auto* grid = new QGridLayout(settings);
    // Full-width fields span both columns. The SMTP server and its port share rows 4–5.
    grid->addWidget(label(settings, "E-mail subject text", "lblEmailSubject"), 0, 0, 1, 2);
    grid->addWidget(lineEdit(settings, "txtEmailSubject", "E-mail subject text"), 1, 0, 1, 2);
    grid->addWidget(label(settings, "E-mail address (account@domain)", "lblAddress"), 2, 0, 1, 2);
    grid->addWidget(lineEdit(settings, "txtAddress", "E-mail address (account@domain)"), 3, 0, 1, 2);
    grid->addWidget(label(settings, "SMTP server", "lblSMTP"), 4, 0);
    grid->addWidget(lineEdit(settings, "txtSMTP", "SMTP server"), 5, 0);
    grid->addWidget(label(settings, "Port", "lblSMTPport"), 4, 1);
    // A fixed 60-pixel width is enough for a port number.
    auto* port = lineEdit(settings, "txtSMTPport", "Port");
    port->setFixedWidth(60);
    grid->addWidget(port, 5, 1);
    grid->addWidget(label(settings, "SMTP username                  (optional)", "lblSMTPuser"), 6, 0, 1, 2);
    grid->addWidget(lineEdit(settings, "txtSMTPuser", "SMTP username                  (optional)"), 7, 0, 1, 2);
    grid->addWidget(label(settings, "SMTP password", "lblSMTPpass"), 8, 0, 1, 2);
    grid->addWidget(lineEdit(settings, "txtSMTPpass", "SMTP password", true), 9, 0, 1, 2);
    QGroupBox* security = group(settings, " Security ", "optMailSecurity");
    // Ids follow the list: None is 0, SSL 1 and TLS 2. The group box and its buttons share the
    // optMailSecurity base name.
    m_mailSecurity =
        radioGroup(security, "optMailSecurity", {QStringLiteral("None"), QStringLiteral("SSL"), QStringLiteral("TLS")});
    grid->addWidget(security, 10, 0, 1, 2);
    layout->addWidget(settings);
    // Alerts that need no mail server and tell of a scheduler that is down: a dead-man's switch and a webhook.
    QGroupBox* notify = group(page, " Notify ");
    auto* rows = new QVBoxLayout(notify);
    rows->addWidget(label(notify, "Ping URL (dead-man's switch, optional)", "lblPingURL"));
    // The test button's enabled state follows this box's text, through updateNotifyTests in the
    // rules file.
    rows->addLayout(withButton(lineEdit(notify, "txtPingURL", "Ping URL (dead-man's switch, optional)"),
                               testButton(notify, "cmdTestPing", "Send a test ping")));
    rows->addWidget(label(notify, "Webhook URL (optional)", "lblWebhookURL"));
    rows->addLayout(withButton(lineEdit(notify, "txtWebhookURL", "Webhook URL (optional)"),
                               testButton(notify, "cmdTestWebhook", "Send a test webhook")));
    layout->addWidget(notify);
    layout->addStretch(1);
}

// The grid puts the radios in column 0, the sliders across columns 1–2 and the value labels in
// column 3. Row 5 holds the weekday checks.
void TfProperties::buildBackupPlan(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* plan = group(page, " Backup plan ");
    auto* grid = new QGridLayout(plan);
    grid->addWidget(radio(plan, "optPlain", "Plain set"), 0, 0);
    grid->addWidget(label(plan, "Preserved backups", "lblPreserved"), 0, 1);
    // The preserved count runs from 1 to 365, with page steps and ticks every 10.
    m_preserved = trackBar(plan, "trkPreserved", "Preserved backups", 1, 365, 10, 10);
    grid->addWidget(m_preserved, 1, 1, 1, 2);
    // Shows "1" to match the slider's starting value until trkPreservedChange rewrites it.
    m_preservedLabel = label(plan, "1", "lblPreservedLbl");
    m_preservedLabel->setMinimumWidth(28);
    grid->addWidget(m_preservedLabel, 1, 3);
    // Unlimited shares row 0 with the Preserved label, spanning columns 2–3 and aligned right.
    grid->addWidget(checkBox(plan, "chkUnlimited", "Unlimited"), 0, 2, 1, 2, Qt::AlignRight);
    grid->addWidget(radio(plan, "optSmart", "Smart set"), 2, 0);
    grid->addWidget(label(plan, "Last 5 weeks and 6 months preserved", "lblLast"), 2, 1, 1, 3);
    QLabel* timeLabel = label(plan, "Backup time");
    grid->addWidget(timeLabel, 3, 0);
    // The hour runs from 0 to 23, with one tick per hour and page steps of 6.
    m_hour = trackBar(plan, "trkBakTime", "Backup hour", 0, 23, 6, 1);
    timeLabel->setBuddy(m_hour);
    grid->addWidget(m_hour, 3, 1, 1, 2);
    // Starts empty; trkBakTimeChange fills it from both sliders. The minimum width of 60 keeps the
    // grid from shifting as the text changes.
    m_timeLabel = label(plan, "", "lblBakTimeLbl");
    m_timeLabel->setMinimumWidth(60);
    grid->addWidget(m_timeLabel, 3, 3);
    // The minute runs from 0 to 59, with ticks every 5 and page steps of 6.
    m_minute = trackBar(plan, "trkBakMinute", "Backup minute", 0, 59, 6, 5);
    m_minute->setAccessibleDescription(QStringLiteral("Minute of the backup time"));
    grid->addWidget(m_minute, 4, 1, 1, 2);
    auto* days = new QGridLayout;
    const char* names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    // The days fill a four-column grid at row day / 4, column day % 4. Monday (0) lands at 0,0,
    // Thursday (3) at 0,3, Friday (4) at 1,0 and Sunday (6) at 1,2.
    for (int day = 0; day < 7; ++day) {
        // The name is built as bytes because checkBox takes a const char*. It must outlive the
        // checkBox call, which copies it through latin().
        const QByteArray name = "chk" + QByteArray(names[day]);
        days->addWidget(checkBox(plan, name.constData(), names[day]), day / 4, day % 4);
    }
    grid->addLayout(days, 5, 0, 1, 4);
    // Only column 1 stretches, so the sliders take the extra width.
    grid->setColumnStretch(1, 1);
    layout->addWidget(plan);
    layout->addStretch(1);
}

void TfProperties::buildActions(QWidget* page) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QGroupBox* actions = group(page, " Execute action ");
    auto* rows = new QVBoxLayout(actions);
    rows->addWidget(label(actions, "Run program before backup"));
    // Both program boxes get browse buttons, which the rules file wires to a file pick that lists
    // runnable programs.
    rows->addLayout(withButton(lineEdit(actions, "txtBeforeExecuteFile", "Run program before backup"),
                               browseButton(actions, "cmdBeforeExecute", "Browse for the program before backup")));
    rows->addWidget(label(actions, "Run program after backup"));
    rows->addLayout(withButton(lineEdit(actions, "txtAfterExecuteFile", "Run program after backup"),
                               browseButton(actions, "cmdAfterExecute", "Browse for the program after backup")));
    layout->addWidget(actions);
    layout->addStretch(1);
}
