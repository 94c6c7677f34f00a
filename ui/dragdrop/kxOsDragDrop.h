// Files dragged onto a window from other programs, as the UI core sees
// them: a drop target with three handlers (drag over, drop, leave) that
// answers the dragged file names. The platform makes targets through
// DragDropTargetHook, which makes none until the platform replaces it.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TDragDropTarget;
class TFormServices;
class TStringList;

// Drag states and event kinds: enter, exit, over, drop.
inline constexpr uint8_t kDragNone = 0;
inline constexpr uint8_t kDragEnter = 0;
inline constexpr uint8_t kDragEntered = 1;
inline constexpr uint8_t kDragExit = 1;
inline constexpr uint8_t kDragOver = 2;
inline constexpr uint8_t kDragDrop = 3;

// The one format a target offers: file names.
inline constexpr int32_t kDragFormatFiles = 1;

// Drag over and drop: the pointer in screen pixels and in the window's
// client pixels, two fixed numbers (0 and 3) and a byte passed by reference
// that starts at 0. True accepts the files (as a copy).
using TDragHandler = TMethod<bool(TDragDropTarget* sender, TPoint screenPoint, TPoint viewPoint, int32_t first,
                                  int32_t second, uint8_t& flags)>;
using TDragLeaveHandler = TMethod<void(TDragDropTarget* sender)>;

class TDragDropTarget : public TRefObject {
public:
  // ---- virtual operations, in this order ----
  // Two settings for the target's user; the platform reads neither.
  virtual void SetSettingA(uint8_t value) { fSettingA = value; }
  virtual void SetSettingB(uint8_t value) { fSettingB = value; }
  // Refuses over and drop until the next enter.
  virtual void Close() = 0;
  // Only kDragFormatFiles, and only with a platform drag source.
  virtual bool HasFormat(int32_t format) = 0;
  // Appends the dragged file names in the platform's order; true with at
  // least one. Meaningful inside a handler only.
  virtual bool GetFiles(TStringList* list) = 0;

  uint8_t SettingA() const noexcept { return fSettingA; }
  uint8_t SettingB() const noexcept { return fSettingB; }
  // The kind of the event whose handler runs; kDragNone otherwise.
  uint8_t DragState() const noexcept { return fDragState; }

  TDragHandler OnDragOver;
  TDragHandler OnDrop;
  TDragLeaveHandler OnLeave;

  // Close, then the inherited clean-up.
  void Cleanup() override;

protected:
  uint8_t fDragState = kDragNone;

private:
  uint8_t fSettingA = 0;
  uint8_t fSettingB = 0;
};

using TDragDropTargetFactory = TMethod<TRef<TDragDropTarget>(TFormServices* services)>;
// Makes a window's drop target; NoDragDropTargetFactory until the platform
// installs its own.
extern TDragDropTargetFactory DragDropTargetHook;
TRef<TDragDropTarget> NoDragDropTargetFactory(TFormServices* services);
// The hook's target for the window; nil while the hook makes none.
TRef<TDragDropTarget> CreateDragDropTarget(TFormServices* services);
// Installs NoDragDropTargetFactory; the UI core's start-up.
void InitializeOsDragDrop();

}  // namespace tamrel
