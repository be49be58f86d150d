#pragma once
// The QtTest data rows of a test that runs once for each way a folder can be made
// to refuse files (column "way", an UnwritableFolder::Way); a row the running
// user can't make skips with the reason.

#include <QTest>

#include "support/UnwritableFolder.h"

namespace test {

inline void AddUnwritableFolderRows() {
  QTest::addColumn<int>("way");
  for (const UnwritableFolder::Way way : UnwritableFolder::kWays) QTest::newRow(UnwritableFolder::Name(way)) << int(way);
}

}  // namespace test

// Makes `path` refuse files the row's way, as `name`; skips the row when this user
// can't.
#define VANDREL_UNWRITABLE_FOLDER(name, path)                                                               \
  QFETCH(int, way);                                                                                        \
  test::UnwritableFolder name((path), test::UnwritableFolder::Way(way));                                   \
  if (!name.Made()) QSKIP(qPrintable(QString::fromStdString("this user can't make it: " + name.Why())))
