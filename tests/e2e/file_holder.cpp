// Holds a file open as a virus scanner, the search indexer or a sync client
// does for a moment after it was written: without delete sharing, so that
// it cannot be replaced meanwhile. The end-to-end tests run it under the
// same Wine set-up as the tool. The file is Q274_HOLD_FILE, the time
// Q274_HOLD_MS milliseconds; it prints "holding" once it holds the file and
// exits 0 when the time is over, 2 when it cannot open the file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HandleOwners.h"

int main() {
  const wchar_t* path = _wgetenv(L"Q274_HOLD_FILE");
  const wchar_t* ms = _wgetenv(L"Q274_HOLD_MS");
  if (path == nullptr || ms == nullptr) return 2;
  const platform::UniqueHandle file = platform::FileHandle(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 2;
  std::printf("holding\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
  return 0;
}
