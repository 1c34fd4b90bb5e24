// Quillet desktop application.
#include <cstdlib>

#include "shell/app_shell.hpp"

int main() {
#ifndef _WIN32
  // WebKitGTK paints blank windows with the DMA-BUF renderer on some GPUs.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
#endif
  return quillet::shell::run_app();
}
