// The screenshot tests' check that texts fit (support/TextFits.h): a text wider
// than what its widget gives it is found, one that fits is not, for each kind of
// widget it looks at; and a date field fitted for every date shows each whole.
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "controls/DateFieldWidth.h"
#include "controls/Label.h"
#include "support/QtTestRegistry.h"
#include "support/TextFits.h"

namespace {

const QString kLong = QStringLiteral("A text that needs far more room than forty pixels");

// A window of 700 x 300 holding one widget of a fixed size.
struct Window {
  QWidget window;
  explicit Window(QWidget* child, QSize size) {
    window.resize(700, 300);
    child->setParent(&window);
    child->setGeometry(QRect(QPoint(10, 10), size));
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
};

QTableView* Table(int columnWidth) {
  auto* model = new QStandardItemModel(2, 2);
  model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("A long header of a column")});
  model->setItem(0, 0, new QStandardItem(kLong));
  model->setItem(0, 1, new QStandardItem(QStringLiteral("x")));
  auto* view = new QTableView;
  view->setModel(model);
  model->setParent(view);
  view->horizontalHeader()->setStretchLastSection(false);
  view->setColumnWidth(0, columnWidth);
  view->setColumnWidth(1, columnWidth < 100 ? columnWidth : 220);
  return view;
}

}  // namespace

enum Kind { kLabel, kWrapped, kRich, kCheckBox, kButton, kCLabel, kTable };

QWidget* Make(int kind, int columnWidth) {
  switch (kind) {
    case kLabel:
      return new QLabel(kLong);
    case kWrapped: {
      auto* l = new QLabel(kLong + QLatin1Char(' ') + kLong);
      l->setWordWrap(true);
      return l;
    }
    case kRich:
      return new QLabel(QStringLiteral("<b>") + kLong + QStringLiteral("</b>"));
    case kCheckBox:
      return new QCheckBox(kLong);
    case kButton:
      return new QPushButton(kLong);
    case kCLabel:
      return new controls::CLabel(kLong, nullptr, controls::kSsLeftNoWordWrap);
    default:
      return Table(columnWidth);
  }
}

class TextFitsTest : public QObject {
  Q_OBJECT

 private slots:
  void FindsTheTextsThatDoNotFit_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("clipped");
    QTest::newRow("label, narrow") << int(kLabel) << QSize(40, 20) << 1;
    QTest::newRow("label, wide") << int(kLabel) << QSize(560, 20) << 0;
    QTest::newRow("wrapped label, too low") << int(kWrapped) << QSize(120, 16) << 1;
    QTest::newRow("wrapped label, high enough") << int(kWrapped) << QSize(300, 200) << 0;
    QTest::newRow("rich label, narrow") << int(kRich) << QSize(40, 20) << 1;
    QTest::newRow("check box, narrow") << int(kCheckBox) << QSize(60, 20) << 1;
    QTest::newRow("check box, wide") << int(kCheckBox) << QSize(560, 24) << 0;
    QTest::newRow("push button, narrow") << int(kButton) << QSize(60, 26) << 1;
    QTest::newRow("program's label, narrow") << int(kCLabel) << QSize(40, 20) << 1;
    QTest::newRow("program's label, wide") << int(kCLabel) << QSize(560, 24) << 0;
    // Narrow columns cut the long item and the long header ("Name" and "x" fit).
    QTest::newRow("table, narrow columns") << int(kTable) << QSize(400, 200) << 2;
    QTest::newRow("table, wide columns") << int(kTable) << QSize(660, 200) << 0;
  }
  void FindsTheTextsThatDoNotFit() {
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(int, clipped);
    Window w(Make(kind, size.width() > 500 ? 400 : 60), size);
    const QStringList found = test::ClippedTexts(&w.window);
    QVERIFY2(found.size() == clipped, qPrintable(found.join(QLatin1Char('\n'))));
  }

  // A date field shows every date whole, whatever month's name the locale gives
  // (as long as "September" in a long format).
  void DateFieldsFitEveryMonth_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("short month") << QStringLiteral("d MMM yyyy");
    QTest::newRow("long month") << QStringLiteral("d MMMM yyyy");
    QTest::newRow("numbers") << QStringLiteral("dd/MM/yyyy");
  }
  void DateFieldsFitEveryMonth() {
    QFETCH(QString, format);
    QWidget window;
    auto* field = new QDateEdit(QDate(2024, 1, 1), &window);
    field->setDisplayFormat(format);
    controls::FitDateField(field);
    field->resize(field->minimumWidth(), field->sizeHint().height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int month = 1; month <= 12; ++month) {
      field->setDate(QDate(2024, month, 28));
      const QStringList cut = test::ClippedTexts(&window);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
  }
};
VANDREL_QT_TEST(TextFitsTest);

#include "TextFitsTest.moc"
