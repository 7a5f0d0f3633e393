#pragma once

#include "model/OptionsCommit.h"
#include "model/OptionsForm.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;

// The scheduler options dialog: five tabs over the options. OK hands the form to the commit, which checks, saves
// and applies it; the dialog closes only when the commit is done. While the commit waits (for the service, for
// polkit) the dialog answers, with OK and Cancel disabled.
class TfOptions : public QDialog {
    Q_OBJECT
public:
    using Done = std::function<void(OptionsCommit::Outcome)>;
    // Corrects the form before it returns; done comes at once or later, from the event loop.
    using Commit = std::function<void(OptionsForm&, Done)>;

    TfOptions(QWidget* parent, const OptionsForm& form);
    void setCommit(Commit commit) { m_commit = std::move(commit); }
    OptionsForm form() const;

    void reject() override;

private:
    QWidget* buildGeneral();
    QWidget* buildTrace();
    QWidget* buildEmail();
    QWidget* buildProxy();
    QWidget* buildExtras();
    void setForm(const OptionsForm& form);
    void ok();
    void committed(OptionsCommit::Outcome outcome);
    void setBusy(bool busy);
    // The folder and the startup kind as the commit corrected them.
    void showCorrections();
    void browseGbakFolder();
    void browseMailCAFile();
    void browseMetricsFile();

    Commit m_commit;
    bool m_busy = false;
    OptionsForm m_committed;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_gbakFolder = nullptr;
    QComboBox* m_startup = nullptr;
    QComboBox* m_mode = nullptr;
    QCheckBox* m_trace = nullptr;
    QLineEdit* m_senderEmail = nullptr;
    QLineEdit* m_senderName = nullptr;
    QButtonGroup* m_emailMode = nullptr;
    QLineEdit* m_mailCAFile = nullptr;
    QLineEdit* m_proxyHost = nullptr;
    QLineEdit* m_proxyPort = nullptr;
    QLineEdit* m_proxyUser = nullptr;
    QLineEdit* m_proxyPass = nullptr;
    QComboBox* m_proxyType = nullptr;
    QCheckBox* m_firstDayMonthly = nullptr;
    QCheckBox* m_smartSet12 = nullptr;
    QLineEdit* m_metricsFile = nullptr;
};
