/* Stands in for an installer in the tests that start one: writes the arguments it was given,
   as the system parses its command line, one per line in UTF-8, into the file named as
   itself with ".args" added, which appears whole (written beside it, then renamed). */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

int main(void) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL) return 2;
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 16) return 3;
  wchar_t record[MAX_PATH + 16];
  wchar_t partial[MAX_PATH + 16];
  swprintf(record, sizeof record / sizeof record[0], L"%ls.args", self);
  swprintf(partial, sizeof partial / sizeof partial[0], L"%ls.args.partial", self);
  FILE* out = _wfopen(partial, L"wb");
  if (out == NULL) return 4;
  for (int i = 1; i < count; ++i) {
    char text[4096];
    if (WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text, sizeof text, NULL, NULL) <= 0) return 5;
    fputs(text, out);
    fputc('\n', out);
  }
  fclose(out);
  return MoveFileExW(partial, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
