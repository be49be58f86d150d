/*
 * Builds help topic strings: settings-page anchors from the last dotted part of a language
 * section, lowercased, and numbered step anchors for the two wizards. AllTopics gathers the fixed
 * topics and every generated one.
 */
#include "app/HelpTopics.h"

namespace app::help {

namespace {
// The sections of the settings sheet's pages, in page order.
const char* const kSettingsSections[] = {"Common", "Confirms", "SearchFileTypes", "Temporary",
                                         "DriveAccess", "Logging", "Languages"};
}  // namespace

QString SettingsPage(const QString& section) {
  // "ProgrammSettings.Languages" gives "files/settings.html#languages"; a name without a dot is
  // used whole.
  return QStringLiteral("files/settings.html#") + section.section(QLatin1Char('.'), -1).toLower();
}

QString SignatureWizardStep(int step) { return QStringLiteral("files/signature.wizard.html#step%1").arg(step); }

QString WizardStep(int step) { return QStringLiteral("files/wizard.steps.html#step%1").arg(step); }

QStringList AllTopics() {
  QStringList all;
  for (const char* t :
       {kDriveProperties, kFilters, kFilterTypes, kRecoveryOptions, kProbableSize, kDriveImage, kVirtualDrive})
    all << QString::fromLatin1(t);
  for (const char* s : kSettingsSections) all << SettingsPage(QString::fromLatin1(s));
  // Signature wizard steps run from 1 to 6 and wizard steps from 0 to 9, giving 16 step topics.
  for (int step = 1; step <= 6; ++step) all << SignatureWizardStep(step);
  for (int step = 0; step <= 9; ++step) all << WizardStep(step);
  return all;
}

}  // namespace app::help
