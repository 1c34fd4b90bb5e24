/*
 * Builds the command entry that turns a call's arguments into a window request and the resulting
 * Status into a Reply.
 */
#include "window/commands.hpp"

namespace quillet::window {

std::vector<bridge::Command> commands(WindowControl* window) {
  using bridge::Args;
  using bridge::Reply;
  // The handler keeps the raw pointer, so a non-null window must outlive the returned commands.
  return {
      {.name = "set_always_on_top",
       .handler =
           [window](const Args& args) {
             const auto value = args.required<bool>("value");
             if (window == nullptr) {
               return Reply::failure(
                   "No window to keep on top: set_always_on_top needs the app window");
             }
             const Status status = window->set_always_on_top(value);
             if (status.ok()) return Reply::success();
             // A failure may carry no text; this fallback keeps the error readable.
             if (status.error().empty())
               return Reply::failure("The window refused to change its always-on-top state");
             return Reply::failure(status.error());
           },
       .uses_desktop = true},
  };
}

}  // namespace quillet::window
