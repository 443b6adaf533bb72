// How a long export step shows where it is and learns that the user wants out. The caller
// (the wizard's controller, `mrw export`, a test) implements it; the steps never reach the
// window any other way. Every call happens on the thread that runs the step.
#pragma once

#include <string>

namespace mrw {

class ExportProgress {
 public:
  virtual ~ExportProgress() = default;

  // The range of the bar is 0..maximum; position moves within it.
  virtual void SetMaximum(int maximum) = 0;
  virtual void SetPosition(int position) = 0;
  // What is being done now, e.g. "Auftrag 3 von 10" or "Paket wird geschrieben".
  virtual void SetText(const std::string& text) = 0;
  // Lets the window run for a moment (repaint, a click on the cancel button).
  virtual void Pump() = 0;
  // True once the user asked to stop; the step then ends as cancelled.
  virtual bool Cancelled() = 0;
};

// Reports nothing and is never cancelled.
class SilentProgress final : public ExportProgress {
 public:
  void SetMaximum(int) override {}
  void SetPosition(int) override {}
  void SetText(const std::string&) override {}
  void Pump() override {}
  bool Cancelled() override { return false; }
};

}  // namespace mrw
