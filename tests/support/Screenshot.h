#pragma once
// The screenshot tests render windows into PNG files, one folder per test folder
// under <build>/screenshots, so that a person can look at every window and page.
// A window shown at its default size is also checked for texts that do not fit
// (support/TextFits.h): each one fails the test.

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

#include "controls/ColumnFit.h"
#include "support/TextFits.h"

#ifndef VANDREL_SCREENSHOT_DIR
#define VANDREL_SCREENSHOT_DIR "screenshots"
#endif

namespace test {

// Whether a screenshot checks that the window's texts fit: kNone for a window
// shown on purpose at a size it was not made for.
enum class TextCheck { kFits, kNone };

// Shows the widget (when it is not shown yet), lets it lay out and paint, and
// writes it as <folder>/<name>.png. Returns the file's path, or an empty string
// when nothing could be written. A text that does not fit fails the test.
inline QString SaveScreenshot(QWidget* widget, const QString& folder, const QString& name,
                              TextCheck check = TextCheck::kFits) {
  if (!widget) return {};
  if (!widget->isVisible()) widget->show();
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
  }
  if (check == TextCheck::kFits) {
    // Columns waiting to be fitted to rows that came meanwhile are fitted now, as
    // they are a moment later on the screen.
    for (controls::CColumnFit* fit : widget->findChildren<controls::CColumnFit*>()) fit->Fit();
    QApplication::processEvents();
    const QStringList clipped = ClippedTexts(widget);
    if (!clipped.isEmpty())
      QTest::qFail(qPrintable(folder + QLatin1Char('/') + name + QStringLiteral(": texts that do not fit:\n  ") +
                              clipped.join(QStringLiteral("\n  "))),
                   __FILE__, __LINE__);
  }
  QDir dir(QStringLiteral(VANDREL_SCREENSHOT_DIR));
  if (!dir.mkpath(folder)) return {};
  const QString path = dir.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  return widget->grab().save(path, "PNG") ? path : QString();
}

}  // namespace test
