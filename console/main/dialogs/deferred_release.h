#pragma once
// Boxes and popups whose windows are gone wait here for the GUI thread's next turn of its message loop
// (a thread timer): a window is often destroyed from inside one of its children's handlers, so the
// children cannot be deleted at the final message. On that turn each one releases what it holds in the
// GUI layer, on the GUI thread, and is handed to the engine's action queue, whose thread deletes it.
// The modules' destructors release and delete what still waits at once, when the loop has ended.
// GUI thread only.
namespace pls {

class IDeferredRelease {
 public:
  // Frees fonts, bitmaps, DCs, elements and loop membership; GUI thread.
  virtual void ReleaseGuiResources() = 0;
  // Hands the object to its engine's action queue (or deletes it without one).
  virtual void HandOver() = 0;
  virtual void DeleteNow() = 0;

 protected:
  ~IDeferredRelease() = default;
};

void ReleaseOnNextTurn(IDeferredRelease* item);
// Releases and deletes what waits on the calling thread, at once.
void ReleaseWaitingNow();
// How many wait on the calling thread.
int WaitingForRelease();

}  // namespace pls
