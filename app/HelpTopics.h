#pragma once
// The help topics the program's windows open: the page of the help (help/ in the
// sources) and the place on it. A window or page names its topic in the dynamic
// property kHelpTopicProperty; its Help button and F1 open it (CApp::ShowHelpFor).

#include <QString>
#include <QStringList>

namespace app::help {

inline constexpr const char* kDriveProperties = "files/explorer.html#properties";
inline constexpr const char* kFilters = "files/filters.html";
inline constexpr const char* kFilterTypes = "files/filters.html#types";
inline constexpr const char* kRecoveryOptions = "files/basics.recovery.html#options";
inline constexpr const char* kProbableSize = "files/basics.recovery.html#size";
inline constexpr const char* kDriveImage = "files/images.html";
inline constexpr const char* kVirtualDrive = "files/images.html#virtual";

// The settings sheet's pages, by their language sections' last part
// ("ProgrammSettings.Languages" -> "languages").
QString SettingsPage(const QString& section);
// The New Signature Wizard's pages, 1 to 6 (6: "Good luck!").
QString SignatureWizardStep(int step);
// The wizard mode's pages, 0 to 9.
QString WizardStep(int step);

// Every topic above and every page's, once each.
QStringList AllTopics();

}  // namespace app::help
