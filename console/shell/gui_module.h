#pragma once
// The interfaces between the console's shell and its GUI modules: a module on the message bus, and a
// closed top-level dialog handed to the shell for deferred deletion. Implemented by the modules and
// dialogs; called on the GUI thread (a self-destroyer's one operation on the shell's action thread).
namespace pls {

class CParamBag;

class IGUIModule {
 public:
  virtual ~IGUIModule() = default;
  // One bus message; the bag may be null, and a module answering a query writes into it. The shell
  // ignores the result.
  virtual int HandleMessage(int message, int code, CParamBag* bag) = 0;
};

class ISelfDestroyerGUIEngine {
 public:
  // Deletes the dialog object itself.
  virtual void DestroySelf() = 0;

 protected:
  ~ISelfDestroyerGUIEngine() = default;
};

}  // namespace pls
