/*
 * Builds the new-signature wizard: six pages in fixed order, each tagged with its step number 1 to
 * 6 as help topic, plus a fresh FileType that the pages edit through the global g_NewSignature.
 * Construction also resets the signature buffer and empties both global sample lists, so each run
 * starts with no samples. The wizard owns the type until TakeNewSignature hands it over.
 */
#include "wizards/SignatureCreateWizard.h"

#include "app/App.h"
#include "app/HelpTopics.h"
#include "controls/Bitmaps.h"
#include "dialogs/SignatureDataViewCtrl.h"
#include "search/FileType.h"
#include "wizards/NewSignature.h"
#include "wizards/NewSignature_Step1.h"
#include "wizards/NewSignature_Step2.h"
#include "wizards/NewSignature_Step3.h"
#include "wizards/NewSignature_Step4.h"
#include "wizards/NewSignature_Step5.h"
#include "wizards/NewSignature_Step_Finish.h"
#include "wizards/SignatureSample.h"

CSignatureCreateWizard::CSignatureCreateWizard(const QString& title, int startPage, QWidget* parent)
    : CResizablePropertySheet(title, startPage, parent, false, true),
      step1_(new CNewSignature_Step1),
      step2_(new CNewSignature_Step2),
      step3_(new CNewSignature_Step3),
      step4_(new CNewSignature_Step4),
      step5_(new CNewSignature_Step5),
      finish_(new CNewSignature_Step_Finish) {
  SetWizard97Mode(controls::kBitmapSignatureWizardHeader);
  AddPage(step1_);
  AddPage(step2_);
  AddPage(step3_);
  AddPage(step4_);
  AddPage(step5_);
  AddPage(finish_);
  // Each page's help: its place in the wizard's help page (F1, as the first
  // page's hint says, is the Help button).
  int step = 1;
  for (QWidget* page : {static_cast<QWidget*>(step1_), static_cast<QWidget*>(step2_), static_cast<QWidget*>(step3_),
                        static_cast<QWidget*>(step4_), static_cast<QWidget*>(step5_), static_cast<QWidget*>(finish_)})
    page->setProperty(kHelpTopicProperty, app::help::SignatureWizardStep(step++));
  // The global is set here, before any page runs, because the pages reach the type only through
  // it.
  newSignature_ = std::make_unique<FileType>();
  g_NewSignature = newSignature_.get();
  ResetSignatureBuffer();
  g_SignatureSamples.clear();
  g_UnreadableSamples.clear();
}

CSignatureCreateWizard::~CSignatureCreateWizard() {
  // The fragment view shows the type's own bytes: it lets go before the type does.
  step3_->DataView()->Clear();
  // The global is cleared only while it still points at this wizard's type.
  if (newSignature_ && g_NewSignature == newSignature_.get()) g_NewSignature = nullptr;
  newSignature_.reset();
}

// After the move newSignature_ is empty, so the destructor releases nothing and leaves
// g_NewSignature as it is.
std::unique_ptr<FileType> CSignatureCreateWizard::TakeNewSignature() { return std::move(newSignature_); }
