/*
 * Runs the close steps in order and returns Keep at the first refusal, skipping the exit question
 * and StopWork on a mode switch.
 */
#include "mainframe/frame/CloseSequence.h"

namespace mainframe {

CloseResult RunCloseSequence(ICloseSteps& steps, bool confirmExit, bool modeSwitch) {
  bool confirmed = false;
  if (confirmExit && !modeSwitch) {
    if (!steps.AskExit()) return CloseResult::Keep;
    // After a Yes, StopAnalysis is forced and asks nothing.
    confirmed = true;
  }
  if (!steps.StopAnalysis(confirmed)) return CloseResult::Keep;
  if (!modeSwitch) steps.StopWork();
  steps.DeleteTemporaryFiles();
  return steps.Quit(modeSwitch) ? CloseResult::Close : CloseResult::Keep;
}

}  // namespace mainframe
