// The About box, the help window and the help and web commands; screenshots of
// the About box, the help window at the quick-start topic and a placeholder top
// window.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchResult>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "app/AboutDlg.h"
#include "app/App.h"
#include "app/HelpTopics.h"
#include "app/HelpWindow.h"
#include "app/PlaceholderWindow.h"
#include "app/WebLinks.h"
#include "controls/ControlId.h"
#include "controls/Label.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/app/AppTestSupport.h"

namespace {
// The program folder of the build tree (help/, Languages/ beside the executable).
QString ProgramDir() { return QDir(QStringLiteral(VANDREL_FIXTURE_DIR "/../bin")).absolutePath(); }

// Builds the address the program opens for one of the maker's pages: the page path is wrapped by
// BuildEventUrl with the event name "OnHelp". The web-command test shows it ends in
// "/?event1=VandrelPro&event2=Application&event3=OnHelp".
QString Page(const char* path) {
  return BuildEventUrl(app::MakerPage(path), QStringLiteral("OnHelp"));
}
}  // namespace

// Follows whether a window is blocked by a modal one (the events Qt sends it).
class BlockWatch : public QObject {
 public:
  // Installing itself as the watched widget's event filter is all the setup needed; the flag then
  // follows each WindowBlocked or WindowUnblocked event Qt delivers to that widget.
  explicit BlockWatch(QWidget* w) { w->installEventFilter(this); }
  bool blocked = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::WindowBlocked) blocked = true;
    if (e->type() == QEvent::WindowUnblocked) blocked = false;
    // Returning false lets every event go on to the widget, so watching changes nothing in how the
    // window behaves.
    return false;
  }
};

class AboutHelpTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh configuration scope and a fresh application that loads its settings
  // from the build tree's program folder.
  void init() {
    config_ = std::make_unique<test::ScopedConfig>();
    app_ = std::make_unique<CApp>(ProgramDir());
    app_->LoadSettings();
    opened_.clear();
    // URLs the application would hand to the system are collected here instead, so tests can
    // compare them; returning true reports each open as having succeeded.
    app_->Callbacks().SetOpenHandler([this](const QUrl& url) {
      opened_.append(url);
      return true;
    });
  }
  // The help window is a static instance reached through Instance(), so it is destroyed before the
  // application and configuration to keep one test's window from carrying into the next.
  void cleanup() {
    CHelpWindow::Destroy();
    app_.reset();
    config_.reset();
  }

  void TheAboutBoxShowsNameVersionAndLinks() {
    QWidget owner;
    CAboutDlg dialog(&owner);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
    QCOMPARE(controls::FindControlAs<QLabel>(&dialog, CAboutDlg::IDC_PRODUCT)->text(), QStringLiteral("Vandrel Pro"));
    QCOMPARE(controls::FindControlAs<QLabel>(&dialog, CAboutDlg::IDC_VERSION)->text(),
             CAboutDlg::VersionText(CAboutDlg::FileVersion()));
    // Beyond matching VersionText, the label must carry the fixed "Version 5.0 Build " prefix, so
    // a change in either the text format or the file version shows up here.
    QVERIFY(controls::FindControlAs<QLabel>(&dialog, CAboutDlg::IDC_VERSION)->text().startsWith(QStringLiteral("Version 5.0 Build ")));
    auto* web = controls::FindControlAs<controls::CLabel>(&dialog, CAboutDlg::IDC_WEB_LINK);
    auto* support = controls::FindControlAs<controls::CLabel>(&dialog, CAboutDlg::IDC_SUPPORT_LINK);
    QVERIFY(web && support);
    QCOMPARE(web->Text(), app::MakerWebSite());
    QCOMPARE(support->Text(), app::MakerWebSite() + QStringLiteral("/support/"));
    // The web link must be in notify mode, so a click is reported to the dialog rather than
    // handled by the label alone; the link-click test depends on this.
    QVERIFY(web->NotifyMode());
    // Button id 1 is the one whose click accepts the dialog, as the next test shows.
    QVERIFY(controls::FindControlAs<QPushButton>(&dialog, 1));
    QVERIFY(controls::FindControlAs<QPushButton>(&dialog, CAboutDlg::IDC_HELP_BUTTON));
    QVERIFY(!test::SaveScreenshot(&dialog, QStringLiteral("app"), QStringLiteral("about_box")).isEmpty());
  }

  void OkAndEscClose() {
    {
      CAboutDlg dialog;
      dialog.show();
      // Clicking the button with id 1 accepts the box.
      QTest::mouseClick(controls::FindControlAs<QPushButton>(&dialog, 1), Qt::LeftButton);
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    {
      CAboutDlg dialog;
      dialog.show();
      // Escape rejects the box and hides it.
      QTest::keyClick(&dialog, Qt::Key_Escape);
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      QVERIFY(!dialog.isVisible());
    }
  }

  void HelpGoesToTheOwnerAndTheDialogStays() {
    QWidget owner;
    auto* contents = new QAction(&owner);
    owner.addAction(contents);
    // The owner offers an action with the same command id the application treats as its help
    // contents command; the About box's Help button is expected to trigger it through the owner.
    controls::SetCommandId(contents, 57670);
    int triggered = 0;
    connect(contents, &QAction::triggered, this, [&] { ++triggered; });
    CAboutDlg dialog(&owner);
    dialog.show();
    QTest::mouseClick(controls::FindControlAs<QPushButton>(&dialog, CAboutDlg::IDC_HELP_BUTTON), Qt::LeftButton);
    // Zero right after the click proves the command is queued for the event loop rather than run
    // inside the click; QTRY_COMPARE then spins the loop until it arrives once.
    QCOMPARE(triggered, 0);  // posted, not sent
    QTRY_COMPARE(triggered, 1);
    // The box stays open after Help, unlike a link click.
    QVERIFY(dialog.isVisible());
  }

  void ALinkClickOpensItsPageAndClosesTheBox_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("url");
    QTest::newRow("web") << int(CAboutDlg::IDC_WEB_LINK) << Page(app::kProductsPath);
    QTest::newRow("support") << int(CAboutDlg::IDC_SUPPORT_LINK) << Page(app::kSupportPath);
  }
  void ALinkClickOpensItsPageAndClosesTheBox() {
    QFETCH(int, id);
    QFETCH(QString, url);
    QWidget owner;  // no actions: the application's help command serves it
    CAboutDlg dialog(&owner);
    dialog.show();
    // Setting a result that no button produces first means the later check for 0 proves the link
    // click itself set the result while closing the box.
    dialog.setResult(-5);
    QTest::mouseClick(controls::FindControl(&dialog, id), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    // The open happens after the click returns, so the test waits for exactly one recorded URL.
    QTRY_COMPARE(opened_.size(), 1);
    QCOMPARE(opened_[0].toString(), url);
  }

  void WebCommandsOpenTheMakersPages_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("url");
    QTest::newRow("products") << 32789 << Page(app::kProductsPath);
    QTest::newRow("support") << 32795 << Page(app::kSupportPath);
    QTest::newRow("testimonials") << 32838 << Page(app::kTestimonialsPath);
  }
  void WebCommandsOpenTheMakersPages() {
    QFETCH(int, command);
    QFETCH(QString, url);
    // Each web command returns 0 and opens its page at once, without waiting for the event loop,
    // so the size is checked straight away.
    QCOMPARE(app_->OnHelpCommand(command), 0);
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(opened_[0].toString(), url);
    QVERIFY(url.endsWith(QStringLiteral("/?event1=VandrelPro&event2=Application&event3=OnHelp")));
  }

  void HelpCommandsShowTheHelpWindow_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("search");
    // Command 0 and an id with no topic of its own (4242) both fall back to the contents page,
    // like the contents command.
    QTest::newRow("contents") << 57670 << "index.html" << false;
    QTest::newRow("zero") << 0 << "index.html" << false;
    QTest::newRow("unknown") << 4242 << "index.html" << false;
    QTest::newRow("recovery guide") << 32817 << "files/basics.quickstart.html" << false;
    QTest::newRow("search") << 32818 << "index.html" << true;
  }
  void HelpCommandsShowTheHelpWindow() {
    QFETCH(int, command);
    QFETCH(QString, topic);
    QFETCH(bool, search);
    QCOMPARE(app_->OnHelpCommand(command), 0);
    CHelpWindow* help = CHelpWindow::Instance();
    QVERIFY(help->isVisible());
    QCOMPARE(help->CurrentTopic(), topic);
    QCOMPARE(help->SearchShown(), search);
    // Help commands show the built-in window and hand nothing to the open handler.
    QVERIFY(opened_.isEmpty());
    // No override cursor may remain once the command returns.
    QVERIFY(!QApplication::overrideCursor());  // the wait cursor is gone again
  }

  void TheHelpShowsItsPagesAndFindsWords() {
    // The compiled help file must exist beside the executable; without it the remaining checks
    // would fail for an unrelated reason.
    QVERIFY2(QFileInfo::exists(ProgramDir() + QStringLiteral("/help/vandrelpro.qch")), "the help is built");
    CHelpWindow::ShowTopic(QString::fromLatin1(CHelpWindow::kQuickStartTopic));
    CHelpWindow* help = CHelpWindow::Instance();
    QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Recovery Guide")));
    QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Select the drive")));
    // The contents tree lists every topic, opened.
    auto* tree = help->findChild<QHelpContentWidget*>();
    QVERIFY(tree);
    // The contents model fills asynchronously, so the test waits for one root entry holding 12
    // topics, matching the 12 pages checked in the loop below, and for that root to be expanded.
    QTRY_VERIFY(tree->model()->rowCount() == 1);
    const QModelIndex root = tree->model()->index(0, 0);
    QTRY_COMPARE(tree->model()->rowCount(root), 12);
    QTRY_VERIFY(tree->isExpanded(root));
    QVERIFY(!test::SaveScreenshot(help, QStringLiteral("app"), QStringLiteral("help_quickstart")).isEmpty());

    // Every page of the contents loads.
    for (const char* page : {"index.html", "files/basics.modes.html", "files/wizard.steps.html", "files/basics.scanning.html",
                             "files/basics.recovery.html", "files/basics.signatures.html", "files/basics.rights.html",
                             "files/explorer.html", "files/filters.html", "files/images.html", "files/settings.html",
                             "files/signature.wizard.html"}) {
      // Reads each page straight from the help engine by its topic URL; every page must carry an
      // h1 heading.
      const QByteArray data = help->Engine()->fileData(CHelpWindow::TopicUrl(QString::fromLatin1(page)));
      QVERIFY2(data.contains("<h1>"), page);
    }
    // Every topic a window's Help or F1 opens is there, its place on its page too.
    for (const QString& topic : app::help::AllTopics()) {
      // A topic may carry an anchor after '#': the part before it is the page, the part after it
      // must appear on that page as a name="..." attribute. A topic without '#' leaves place empty
      // and skips the anchor check.
      const QString page = topic.section(QLatin1Char('#'), 0, 0);
      const QString place = topic.section(QLatin1Char('#'), 1);
      const QByteArray data = help->Engine()->fileData(CHelpWindow::TopicUrl(page));
      QVERIFY2(data.contains("<h1>"), qPrintable(topic));
      if (!place.isEmpty()) QVERIFY2(data.contains(QStringLiteral("name=\"%1\"").arg(place).toUtf8()), qPrintable(topic));
    }
    // Carved files are named as the program names them: the type's prefix, the
    // offset and the type's extension (a JPEG at 1,052,160 bytes).
    const QByteArray guide = help->Engine()->fileData(CHelpWindow::TopicUrl(QString::fromLatin1(CHelpWindow::kQuickStartTopic)));
    // The guide must show the carved-file name the program produces, and not the generic name.
    QVERIFY(guide.contains("image_1052160.JPG"));
    QVERIFY(!guide.contains("lost_file_1.jpg"));

    // The full-text index is built in the background; a search finds the page
    // that holds the word once it is there.
    QHelpSearchEngine* search = help->Engine()->searchEngine();
    bool found = false;
    // The index may not be ready on the first search, so the search is repeated up to 100 times,
    // waiting up to 10 seconds each for searchingFinished and 100 ms between tries.
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
      QSignalSpy finished(search, &QHelpSearchEngine::searchingFinished);
      help->Search(QStringLiteral("filesig"));
      // The count check covers a search that finished synchronously, before wait() could see the
      // signal.
      QVERIFY(finished.count() > 0 || finished.wait(10000));
      for (const QHelpSearchResult& r : search->searchResults(0, search->searchResultCount()))
        found = found || r.url().path().endsWith(QStringLiteral("basics.signatures.html"));
      if (!found) QTest::qWait(100);
    }
    QVERIFY(found);
  }

  // A person's ways through the help window: one click on a contents entry opens
  // it, Esc closes the window, and while a modal dialog is open (the settings
  // sheet) the help opened from it still answers clicks.
  void TheHelpWindowAnswersClicksEscAndBesideAModal() {
    CHelpWindow::ShowContents();
    CHelpWindow* help = CHelpWindow::Instance();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    auto* tree = help->findChild<QHelpContentWidget*>();
    QVERIFY(tree);
    // The contents model fills after the window shows, so the test waits for one root holding more
    // than two entries before clicking entries 0 and 1.
    QTRY_VERIFY(tree->model()->rowCount() == 1 && tree->model()->rowCount(tree->model()->index(0, 0)) > 2);
    // Clicks the centre of child row of the single root after scrolling it into view, so one click
    // opens that topic.
    auto clickEntry = [&](int row) {
      const QModelIndex entry = tree->model()->index(row, 0, tree->model()->index(0, 0));
      tree->scrollTo(entry);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(entry).center());
      return entry;
    };
    // Row 1 under the root is the scanning-modes page.
    clickEntry(1);
    QCOMPARE(help->CurrentTopic(), QStringLiteral("files/basics.modes.html"));
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    QVERIFY(!help->isVisible());

    // A modal dialog whose Help opens the help window: the window is not blocked.
    BlockWatch watch(help);
    QDialog modal;
    modal.setWindowTitle(QStringLiteral("Settings"));
    QString topicWhileModal;
    // Starts true so the check below only passes if the timer body actually ran and found the
    // window unblocked.
    bool blockedWhileModal = true;
    // The timer fires inside the modal's exec() loop, 100 ms after the dialog opens, so the help
    // window is shown and clicked while the modal is running; reject() then ends exec().
    QTimer::singleShot(100, &modal, [&] {
      CHelpWindow::ShowContents();
      QTest::qWait(200);
      blockedWhileModal = watch.blocked;
      clickEntry(0);
      topicWhileModal = help->CurrentTopic();
      modal.reject();
    });
    modal.exec();
    QVERIFY(!blockedWhileModal);
    // Row 0 under the root is the quick-start page, reached by a click made while the modal was
    // open.
    QCOMPARE(topicWhileModal, QStringLiteral("files/basics.quickstart.html"));
    CHelpWindow::Destroy();
  }

  void APlaceholderTopWindow() {
    // Wizard mode gives a placeholder as the top window.
    app_->SetUIMode(CApp::MODE_WIZARD);
    QWidget* top = app_->TopWindow();
    QVERIFY(qobject_cast<CPlaceholderWindow*>(top));
    QVERIFY(!test::SaveScreenshot(top, QStringLiteral("app"), QStringLiteral("placeholder_wizard_mode")).isEmpty());
    delete top;
  }

 private:
  std::unique_ptr<test::ScopedConfig> config_;
  std::unique_ptr<CApp> app_;
  QList<QUrl> opened_;
};

VANDREL_QT_TEST(AboutHelpTest);
#include "AboutHelpTest.moc"
