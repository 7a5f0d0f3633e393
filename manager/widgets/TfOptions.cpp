/*
 * Builds and runs the modal options dialog: five tabs of controls, filled from an OptionsForm by
 * setForm and read back into one by form. OK does not close the dialog itself; it passes the read
 * form to the commit callback set with setCommit and waits, with OK and Cancel disabled, for the
 * outcome delivered to committed. The commit may correct the form it is given, and showCorrections
 * copies the GBAK folder and startup choice back into the controls. Done closes the dialog, while
 * outcomes that name a bad field bring its tab forward and focus that field.
 */
#include "TfOptions.h"

#include "Artwork.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// What assistive technology calls a control: its caption without mnemonic and with single blanks.
QString spoken(const QString& caption) {
    // simplified collapses runs of blanks, so "Username               (optional)" becomes
    // "Username (optional)", and dropping '&' removes mnemonic markers.
    return caption.simplified().remove(QLatin1Char('&'));
}

// Gives a control its object name and its spoken name in one expression and returns it, so
// creation, naming and assignment fit on one line; setBusy later finds the buttons by these object
// names.
template <typename T> T* named(T* control, const char* name, const QString& caption) {
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(spoken(caption));
    return control;
}

// A tab's head: its picture and the explanation beside it.
QWidget* page(QTabWidget* tabs, const char* name, const QString& caption, const char* pictureName, const char* picture,
              const QString& explanation, QVBoxLayout*& body) {
    // body is an out parameter: the caller adds its controls to the layout handed back through it,
    // below the picture and the explanation.
    auto* tab = named(new QWidget(tabs), name, caption);
    body = new QVBoxLayout(tab);
    auto* head = new QHBoxLayout;
    auto* image = new QLabel(tab);
    image->setObjectName(QString::fromLatin1(pictureName));
    image->setFixedSize(32, 32);
    // The picture is rendered at the tab's device pixel ratio so the 32 by 32 image stays sharp on
    // scaled screens.
    image->setPixmap(SvgPixmap(QString::fromLatin1(picture), QSize(32, 32), tab->devicePixelRatioF()));
    head->addWidget(image, 0, Qt::AlignTop);
    auto* text = new QLabel(explanation, tab);
    // The explanation label's name swaps the first three letters of the tab's name for lbl, so
    // "tabGeneral" gives "lblGeneral".
    text->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(name).mid(3));
    text->setWordWrap(true);
    head->addWidget(text, 1);
    body->addLayout(head);
    tabs->addTab(tab, caption);
    return tab;
}

QLineEdit* edit(QWidget* parent, const char* name, QLabel* label) {
    // The label becomes the edit's buddy, so a mnemonic in the label moves focus to the edit, and
    // the edit's spoken name is taken from the label's text.
    auto* line = named(new QLineEdit(parent), name, label->text());
    label->setBuddy(line);
    return line;
}

QToolButton* browseButton(QWidget* parent, const char* name, const QString& spokenName) {
    auto* button = named(new QToolButton(parent), name, spokenName);
    QIcon glyph;
    // Pixmaps at ratios 1 and 2 for both the normal and the disabled state let QIcon choose the
    // sharper one per screen and show the greyed glyph when the button is disabled.
    for (const qreal ratio : {1.0, 2.0}) {
        glyph.addPixmap(SvgPixmap(QStringLiteral(":/icons/cmdfldractive.svg"), QSize(16, 16), ratio), QIcon::Normal);
        glyph.addPixmap(SvgPixmap(QStringLiteral(":/icons/cmdfldractive-disabled.svg"), QSize(16, 16), ratio),
                        QIcon::Disabled);
    }
    button->setIcon(glyph);
    button->setIconSize(QSize(16, 16));
    // The tooltip repeats the spoken name because the button shows only a glyph.
    button->setToolTip(spokenName);
    return button;
}

QComboBox* list(QWidget* parent, const char* name, QLabel* label, const QStringList& items) {
    // Works like edit, for a combo box filled with the items in their given order, so index 0 is
    // the first item.
    auto* box = named(new QComboBox(parent), name, label->text());
    box->addItems(items);
    label->setBuddy(box);
    return box;
}

} // namespace

TfOptions::TfOptions(QWidget* parent, const OptionsForm& form) : QDialog(parent) {
    setObjectName(QStringLiteral("TfOptions"));
    setWindowTitle(QStringLiteral("Quorvel Options"));
    setAccessibleName(windowTitle());
    // Only a close button is offered, with no minimise or maximise, and the size is fixed further
    // down.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    m_tabs = named(new QTabWidget(this), "tabOptions", QStringLiteral("Options"));
    // The tabs are added in this order, so General is index 0, which committed relies on for the
    // GBAK folder outcomes.
    buildGeneral();
    buildTrace();
    buildEmail();
    buildProxy();
    buildExtras();
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK", QStringLiteral("OK"));
    // OK is the default button, so Enter in any line edit triggers ok.
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel", QStringLiteral("Cancel"));
    for (QPushButton* button : {ok, cancel}) {
        button->setMinimumWidth(75);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // OK goes to ok rather than accept, so the dialog closes only when the commit reports Done;
    // Cancel goes through the overridden reject, which is ignored while a commit runs.
    connect(ok, &QPushButton::clicked, this, &TfOptions::ok);
    connect(cancel, &QPushButton::clicked, this, &TfOptions::reject);

    // setForm needs every control to exist, so it runs after all tabs are built.
    setForm(form);
    // The size follows the layout's hint but never falls below 375 by 372, and is then fixed.
    setFixedSize(sizeHint().expandedTo(QSize(375, 372)));
    // The dialog is centred on the primary screen's available area; without a primary screen it
    // keeps the position Qt gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget* TfOptions::buildGeneral() {
    QVBoxLayout* body = nullptr;
    QWidget* tab = page(m_tabs, "tabGeneral", QStringLiteral("General"), "imgOptions", ":/pictures/imgoptions.svg",
                        QStringLiteral("Configure GBAK.EXE location on your local drive and select how to run the "
                                       "scheduler. Under systemd it can run as a system service."),
                        body);
    auto* folder =
        named(new QGroupBox(QStringLiteral("GBAK folder"), tab), "grpGBakFolder", QStringLiteral("GBAK folder"));
    auto* folderRow = new QHBoxLayout(folder);
    m_gbakFolder = named(new QLineEdit(folder), "txtGBakFolder", QStringLiteral("GBAK folder"));
    // The folder field takes the spare width of the row, leaving the browse button at its own
    // size.
    folderRow->addWidget(m_gbakFolder, 1);
    auto* browse = browseButton(folder, "cmdGBakFolder", QStringLiteral("Browse for the GBAK folder"));
    folderRow->addWidget(browse);
    connect(browse, &QToolButton::clicked, this, &TfOptions::browseGbakFolder);
    body->addWidget(folder);

    auto* startup = named(new QGroupBox(QStringLiteral("Startup"), tab), "grpStartup", QStringLiteral("Startup"));
    auto* grid = new QGridLayout(startup);
    auto* startupLabel = new QLabel(QStringLiteral("Scheduler startup"), startup);
    auto* modeLabel = new QLabel(QStringLiteral("Startup mode"), startup);
    // setForm and form map form.startup and form.mode straight to and from currentIndex, so the
    // order of StartupItems and ModeItems is what those numbers mean.
    m_startup = list(startup, "cboStartup", startupLabel, StartupItems());
    m_mode = list(startup, "cboMode", modeLabel, ModeItems());
    grid->addWidget(startupLabel, 0, 0);
    grid->addWidget(m_startup, 0, 1);
    grid->addWidget(modeLabel, 1, 0);
    grid->addWidget(m_mode, 1, 1);
    grid->setColumnStretch(1, 1);
    body->addWidget(startup);
    body->addStretch(1);
    return tab;
}

QWidget* TfOptions::buildTrace() {
    QVBoxLayout* body = nullptr;
    QWidget* tab = page(m_tabs, "tabTrace", QStringLiteral("Trace"), "imgLogging", ":/pictures/imglogging.svg",
                        QStringLiteral("Specify if you want a trace file to solve possible application malfunction. "
                                       "Be carefully: trace file can become very large."),
                        body);
    auto* group = named(new QGroupBox(QStringLiteral("Trace"), tab), "grpTrace", QStringLiteral("Trace"));
    auto* inside = new QVBoxLayout(group);
    m_trace = named(new QCheckBox(QStringLiteral("Create a trace file"), group), "chkTrace",
                    QStringLiteral("Create a trace file"));
    inside->addWidget(m_trace);
    body->addWidget(group);
    body->addStretch(1);
    return tab;
}

QWidget* TfOptions::buildEmail() {
    QVBoxLayout* body = nullptr;
    QWidget* tab = page(m_tabs, "tabEmail", QStringLiteral("Email"), "imgEmail", ":/pictures/imgemail.svg",
                        QStringLiteral("Specify in what form you want log information file to be sent to your "
                                       "mailbox. Logging is configurable per task."),
                        body);
    auto* sender = named(new QGroupBox(QStringLiteral("Sender details (optional) "), tab), "grpSender",
                         QStringLiteral("Sender details (optional)"));
    auto* senderBody = new QVBoxLayout(sender);
    auto* emailLabel = new QLabel(QStringLiteral("Sender e-mail address (account@domain)"), sender);
    m_senderEmail = edit(sender, "txtSenderEmail", emailLabel);
    auto* nameLabel = new QLabel(QStringLiteral("Sender name"), sender);
    m_senderName = edit(sender, "txtSenderName", nameLabel);
    for (QWidget* control : std::initializer_list<QWidget*>{emailLabel, m_senderEmail, nameLabel, m_senderName})
        senderBody->addWidget(control);
    body->addWidget(sender);

    auto* form = named(new QGroupBox(QStringLiteral("Email form "), tab), "rgEmailMode", QStringLiteral("Email form"));
    auto* formBody = new QVBoxLayout(form);
    m_emailMode = new QButtonGroup(form);
    // The loop indexes this array by item position, so EmailModeItems may hold at most three
    // entries.
    const char* const names[] = {"optEmailHtml", "optEmailAttached", "optEmailZipped"};
    const QStringList items = EmailModeItems();
    for (int item = 0; item < items.size(); ++item) {
        auto* choice = named(new QRadioButton(items[item], form), names[item], items[item]);
        // Each radio button's id in the group is its position in EmailModeItems, which is the
        // value form.emailMode holds.
        m_emailMode->addButton(choice, item);
        formBody->addWidget(choice);
    }
    body->addWidget(form);

    // The extra CA bundle for SMTP over TLS, besides the system's trust store.
    auto* caLabel = new QLabel(QStringLiteral("Extra CA certificates for SMTP over TLS (optional)"), tab);
    body->addWidget(caLabel);
    auto* caRow = new QHBoxLayout;
    // The CA file field sits on the tab itself, outside any group box, in a row with its browse
    // button.
    m_mailCAFile = edit(tab, "txtMailCAFile", caLabel);
    caRow->addWidget(m_mailCAFile, 1);
    auto* browse = browseButton(tab, "cmdMailCAFile", QStringLiteral("Browse for the CA certificates file"));
    caRow->addWidget(browse);
    connect(browse, &QToolButton::clicked, this, &TfOptions::browseMailCAFile);
    body->addLayout(caRow);
    body->addStretch(1);
    return tab;
}

QWidget* TfOptions::buildProxy() {
    QVBoxLayout* body = nullptr;
    QWidget* tab = page(m_tabs, "tabProxy", QStringLiteral("Proxy"), "imgProxy", ":/pictures/imgproxy.svg",
                        QStringLiteral("Specify proxy settings if you are using proxy. This setting are in use for "
                                       "connecting to FTP server."),
                        body);
    auto* group = named(new QGroupBox(QStringLiteral("Proxy settings (FTP)"), tab), "grpProxy",
                        QStringLiteral("Proxy settings (FTP)"));
    auto* grid = new QGridLayout(group);
    auto* hostLabel = new QLabel(QStringLiteral("Host"), group);
    auto* portLabel = new QLabel(QStringLiteral("Port"), group);
    auto* userLabel = new QLabel(QStringLiteral("Username               (optional)"), group);
    auto* passLabel = new QLabel(QStringLiteral("Password"), group);
    auto* typeLabel = new QLabel(QStringLiteral("Proxy type"), group);
    m_proxyHost = edit(group, "txtProxyHost", hostLabel);
    m_proxyPort = edit(group, "txtProxyPort", portLabel);
    // The port is plain text with no validator and goes into the form unchanged.
    m_proxyPort->setFixedWidth(60);
    m_proxyUser = edit(group, "txtProxyUser", userLabel);
    m_proxyPass = edit(group, "txtProxyPass", passLabel);
    // Password echo mode hides the typed text; the style sheet sets the character used as the
    // mask.
    m_proxyPass->setEchoMode(QLineEdit::Password);
    m_proxyPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    m_proxyType = list(group, "cbProxyType", typeLabel, ProxyTypeItems());
    grid->addWidget(hostLabel, 0, 0);
    grid->addWidget(portLabel, 0, 1);
    grid->addWidget(m_proxyHost, 1, 0);
    grid->addWidget(m_proxyPort, 1, 1);
    // User, password and type span both columns, below host and port, which share the first two
    // rows.
    grid->addWidget(userLabel, 2, 0, 1, 2);
    grid->addWidget(m_proxyUser, 3, 0, 1, 2);
    grid->addWidget(passLabel, 4, 0, 1, 2);
    grid->addWidget(m_proxyPass, 5, 0, 1, 2);
    grid->addWidget(typeLabel, 6, 0, 1, 2);
    grid->addWidget(m_proxyType, 7, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    body->addWidget(group);
    body->addStretch(1);
    return tab;
}

QWidget* TfOptions::buildExtras() {
    QVBoxLayout* body = nullptr;
    QWidget* tab = page(m_tabs, "tabExtras", QStringLiteral("Extras"), "imgGBAKOptions",
                        ":/pictures/imggbakoptions.svg", QStringLiteral("Extra options to customize Quorvel"), body);
    m_firstDayMonthly =
        named(new QCheckBox(QStringLiteral("Use first backup in month as Monthly backup"), tab),
              "chkFirstDayMonthlyBackup", QStringLiteral("Use first backup in month as Monthly backup"));
    m_smartSet12 =
        named(new QCheckBox(QStringLiteral("Extend Smart Set monthly backup from 6 to 12 months"), tab),
              "chkSmartSet12MonthBackup", QStringLiteral("Extend Smart Set monthly backup from 6 to 12 months"));
    body->addWidget(m_firstDayMonthly);
    body->addWidget(m_smartSet12);
    // The Prometheus text file the service rewrites, for node_exporter's textfile collector.
    auto* metricsLabel = new QLabel(QStringLiteral("Metrics file (Prometheus, optional)"), tab);
    body->addSpacing(8);
    body->addWidget(metricsLabel);
    auto* metricsRow = new QHBoxLayout;
    // The metrics field is a direct child of the Extras tab page, which committed relies on to
    // find that tab.
    m_metricsFile = edit(tab, "txtMetricsFile", metricsLabel);
    metricsRow->addWidget(m_metricsFile, 1);
    auto* browse = browseButton(tab, "cmdMetricsFile", QStringLiteral("Browse for the metrics file"));
    metricsRow->addWidget(browse);
    connect(browse, &QToolButton::clicked, this, &TfOptions::browseMetricsFile);
    body->addLayout(metricsRow);
    body->addStretch(1);
    return tab;
}

void TfOptions::setForm(const OptionsForm& form) {
    m_gbakFolder->setText(form.gbakFolder);
    m_startup->setCurrentIndex(form.startup);
    m_mode->setCurrentIndex(form.mode);
    m_trace->setChecked(form.trace);
    m_senderEmail->setText(form.senderEmail);
    m_senderName->setText(form.senderName);
    // button returns null for an id with no radio button, and then no email choice is checked.
    if (QAbstractButton* choice = m_emailMode->button(form.emailMode))
        choice->setChecked(true);
    m_mailCAFile->setText(form.mailCAFile);
    m_proxyHost->setText(form.proxyHost);
    m_proxyPort->setText(form.proxyPort);
    m_proxyUser->setText(form.proxyUser);
    m_proxyPass->setText(form.proxyPass);
    m_proxyType->setCurrentIndex(form.proxyType);
    m_firstDayMonthly->setChecked(form.firstDayMonthlyBackup);
    m_smartSet12->setChecked(form.smartSet12MonthBackup);
    m_metricsFile->setText(form.metricsFile);
}

OptionsForm TfOptions::form() const {
    OptionsForm form;
    form.gbakFolder = m_gbakFolder->text();
    form.startup = m_startup->currentIndex();
    form.mode = m_mode->currentIndex();
    form.trace = m_trace->isChecked();
    // checkedId is -1 when no radio button is checked; the max turns that into 0, the first
    // choice.
    form.emailMode = std::max(m_emailMode->checkedId(), 0);
    form.senderEmail = m_senderEmail->text();
    form.senderName = m_senderName->text();
    form.mailCAFile = m_mailCAFile->text();
    form.proxyHost = m_proxyHost->text();
    form.proxyPort = m_proxyPort->text();
    form.proxyUser = m_proxyUser->text();
    form.proxyPass = m_proxyPass->text();
    form.proxyType = m_proxyType->currentIndex();
    form.firstDayMonthlyBackup = m_firstDayMonthly->isChecked();
    form.smartSet12MonthBackup = m_smartSet12->isChecked();
    form.metricsFile = m_metricsFile->text();
    return form;
}

void TfOptions::ok() {
    // The commit waits for the service and for polkit with the window answering: OK is disabled until it ends.
    if (m_busy || !m_commit)
        return;
    // Reached only when no commit is running and setCommit has been called; a second OK while busy
    // does nothing.
    setBusy(true);
    // The form is kept in m_committed because the commit receives it by reference and may correct
    // it; showCorrections reads the corrections from there.
    m_committed = form();
    // The callback holds a QPointer, so an outcome that arrives after the dialog is gone is
    // dropped.
    m_commit(m_committed, [dialog = QPointer<TfOptions>(this)](OptionsCommit::Outcome outcome) {
        if (dialog)
            dialog->committed(outcome);
    });
    // When the commit finished inside the call, committed has already cleared busy and shown the
    // corrections; otherwise the corrections made so far are shown while the commit waits.
    if (m_busy)
        showCorrections();
}

void TfOptions::committed(OptionsCommit::Outcome outcome) {
    // Busy is cleared first, so the buttons work again whichever outcome follows.
    setBusy(false);
    showCorrections();
    switch (outcome) {
    case OptionsCommit::Outcome::Done:
        accept();
        break;
    case OptionsCommit::Outcome::GbakMissing:
    case OptionsCommit::Outcome::NetworkFolder:
        // Both outcomes concern the GBAK folder, which is on the first tab.
        m_tabs->setCurrentIndex(0);
        m_gbakFolder->setFocus();
        break;
    case OptionsCommit::Outcome::MetricsFile:
        // The metrics field's parent is the Extras tab page, so its index is the tab to select.
        m_tabs->setCurrentIndex(m_tabs->indexOf(m_metricsFile->parentWidget()));
        m_metricsFile->setFocus();
        break;
    // NotSaved leaves the dialog open with the current tab and focus unchanged.
    case OptionsCommit::Outcome::NotSaved:
        break;
    }
}

void TfOptions::setBusy(bool busy) {
    m_busy = busy;
    // The buttons are found by the object names the constructor gave them, so those names must
    // stay in step.
    for (const char* name : {"cmdOK", "cmdCancel"}) {
        if (auto* button = findChild<QPushButton*>(QString::fromLatin1(name)))
            button->setEnabled(!busy);
    }
    // The busy cursor is set on this dialog only, not on the whole application.
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// Only the GBAK folder and the startup choice are copied back; the other fields keep what the user
// typed.
void TfOptions::showCorrections() {
    m_gbakFolder->setText(m_committed.gbakFolder);
    m_startup->setCurrentIndex(m_committed.startup);
}

void TfOptions::reject() {
    // Escape, the close box and Cancel all end up here; while a commit runs they are ignored, so
    // the dialog stays open to receive its outcome.
    if (!m_busy)
        QDialog::reject();
}

void TfOptions::browseGbakFolder() {
    const QString current = m_gbakFolder->text();
    // The folder picker starts in the typed folder only when that folder exists.
    const QString start = QFileInfo(current).isDir() ? current : QString();
    const QString picked = QFileDialog::getExistingDirectory(this, QStringLiteral("GBAK Folder"), start);
    // A cancelled picker returns an empty string and leaves the field unchanged; a picked folder
    // is shown with native separators.
    if (!picked.isEmpty())
        m_gbakFolder->setText(QDir::toNativeSeparators(picked));
}

void TfOptions::browseMailCAFile() {
    const QString current = m_mailCAFile->text();
    // The file picker opens in the folder of the file currently named in the field.
    const QString picked =
        QFileDialog::getOpenFileName(this, QStringLiteral("CA certificates"), QFileInfo(current).absolutePath(),
                                     QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
    // A cancelled picker returns an empty string, keeping the field unchanged.
    if (!picked.isEmpty())
        m_mailCAFile->setText(picked);
}

void TfOptions::browseMetricsFile() {
    const QString current = m_metricsFile->text();
    // The service writes the file: one that does not exist yet may be named, an existing one is not asked about.
    const QString picked = QFileDialog::getSaveFileName(
        this, QStringLiteral("Metrics file"), current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
        QStringLiteral("Prometheus text files (*.prom);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled picker returns an empty string, keeping the field unchanged.
    if (!picked.isEmpty())
        m_metricsFile->setText(picked);
}
