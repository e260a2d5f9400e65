/* Started by the process-start test: writes the arguments it was given after the first, as
   the system parses its command line, one per line in UTF-8, into the file named by the
   first, which appears whole (written beside it, then renamed). */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

int main(void) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL || count < 2) return 2;
  wchar_t partial[MAX_PATH + 16];
  swprintf(partial, sizeof partial / sizeof partial[0], L"%ls.partial", arguments[1]);
  FILE* out = _wfopen(partial, L"wb");
  if (out == NULL) return 3;
  for (int i = 2; i < count; ++i) {
    char text[4096];
    const int length = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text, sizeof text, NULL, NULL);
    if (length <= 0) return 4;
    fputs(text, out);
    fputc('\n', out);
  }
  fclose(out);
  return MoveFileExW(partial, arguments[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
