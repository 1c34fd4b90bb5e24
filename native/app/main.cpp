// Quillet desktop application.
#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "shell/app_shell.hpp"

int main() {
#ifndef _WIN32
  // The player's data is theirs alone: every file and folder the app and its
  // web processes (which inherit the mask) create is for the owner only.
  umask(077);
  // WebKitGTK paints blank windows with the DMA-BUF renderer on some GPUs.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
#endif
  return quillet::shell::run_app();
}
