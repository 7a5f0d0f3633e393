#pragma once

#include "core/TaskForm.h"
#include "core/TaskRules.h"

#include <QDialog>

#include <string>
#include <vector>

class ConfigController;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGridLayout;
class HostKeyProbe;
class NotifyProbe;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTabWidget;

// Where the properties dialog looks for known databases, and the environment credentials of the program's start.
struct PropertiesSetup {
    std::string interbaseIni;
    std::vector<std::string> databasesConf;
    std::string iscUser;
    std::string iscPassword;
};

// The task properties dialog: creates a task (newTask) or edits the task number, saves it through the
// configuration controller and then emits saved() with its number, so the main window reloads and selects it.
class TfProperties : public QDialog {
    Q_OBJECT
public:
    TfProperties(QWidget* parent, ConfigController& config, PropertiesSetup setup, bool newTask, int taskNumber = 0);

    int taskNumber() const { return m_taskNumber; }
    // The values the controls hold now.
    TaskForm form() const;

signals:
    // The task was written and the task list reloaded.
    void saved(int number);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class T> T* child(const char* name) const { return findChild<T*>(QLatin1String(name)); }

    // Pages.
    void buildSource(QWidget* page);
    void buildTarget(QWidget* page);
    void buildTargetLocal(QWidget* page);
    void buildTargetFtp(QWidget* page);
    void buildFtpSecurity(QWidget* page, QGridLayout* grid, int row);
    void buildTargetS3(QWidget* page);
    void buildOptions(QWidget* page);
    void buildLogging(QWidget* page);
    void buildEmail(QWidget* page);
    void buildBackupPlan(QWidget* page);
    void buildActions(QWidget* page);
    QWidget* addPage(const char* name, const char* caption, const char* picture, const char* text);
    QAbstractButton* browseButton(QWidget* parent, const char* name, const char* accessible);
    void connectHandlers();
    void connectFtpSecurity();

    // Loading and saving.
    void formShow();
    void showForm(const TaskForm& form);
    void cmdOKClick();
    void cmdDatabaseClick();
    // What a file browse button picks: a file that exists, any name (a file to be written), or a program, for which
    // only files that can be run are listed.
    enum class FilePick { Existing, AnyName, Program };
    void pickFile(QLineEdit* box, const char* title, const QStringList& filters, FilePick pick);
    void pickFolder(QLineEdit* box, const char* title);
    void showTargetPage(TargetPage page);
    void cboFTPSecurityChange(int security);
    void cmdSFTPHostKeyClick();
    void hostKeyProbed(bool ok, const QString& text);
    void connectNotifyTests();
    void updateNotifyTests();
    void notifyTested(bool ok, const QString& text);

    // Rules.
    RuleChecks checks() const;
    void apply(const RuleEffects& effects);
    void runRule(void (*rule)(RuleChecks&, RuleEffects&));
    void updateControlStates();
    void trkPreservedChange();
    void trkBakTimeChange();
    bool validateTask();

    ConfigController& m_config;
    PropertiesSetup m_setup;
    bool m_newTask;
    int m_taskNumber;
    bool m_taskEnabled = true;
    // The stored password and its confirmation as loaded: a value longer than the box holds is kept unless edited.
    std::string m_loadedPassword;
    std::string m_loadedConfirm;
    bool m_shown = false;
    bool m_loading = false;
    std::vector<std::string> m_aliases;

    QTabWidget* m_pages = nullptr;
    QStackedWidget* m_targetPages = nullptr;
    QButtonGroup* m_targetButtons = nullptr;
    QFileDialog* m_fileDialog = nullptr;
    QComboBox* m_database = nullptr;
    QButtonGroup* m_priority = nullptr;
    QButtonGroup* m_mailSecurity = nullptr;
    QComboBox* m_ftpSecurity = nullptr;
    int m_shownFtpSecurity = 0; // the choice the port box's text goes with
    HostKeyProbe* m_hostKeyProbe = nullptr;
    NotifyProbe* m_pingProbe = nullptr;
    NotifyProbe* m_webhookProbe = nullptr;
    QSlider* m_preserved = nullptr;
    QSlider* m_hour = nullptr;
    QSlider* m_minute = nullptr;
    QLabel* m_preservedLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
};
