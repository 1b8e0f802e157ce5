#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "process.h"
#include "utf16.h"

namespace edi::testkit {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": error " + std::to_string(::GetLastError()));
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  if (!platform::ToUtf16(utf8, wide)) throw std::invalid_argument("not UTF-8: " + utf8);
  return wide;
}

// arg quoted so that CommandLineToArgvW and the C runtime read it back as it is: backslashes
// count only before a quote, where each is doubled and the quote gets one of its own.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// A pipe whose child's end is inherited and whose other end, ours, is not.
void Pipe(HANDLE& read, HANDLE& write, bool weRead) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  Check(::CreatePipe(&read, &write, &inherited, 0), "CreatePipe");
  Check(::SetHandleInformation(weRead ? read : write, HANDLE_FLAG_INHERIT, 0), "SetHandleInformation");
}

void Close(void*& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

// Everything until the writer closes its end.
void ReadAll(void* handle, std::string& text) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(handle, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 bool errToTerminal) {
  if (errToTerminal) throw std::logic_error("a terminal for standard error is for POSIX systems only");
  HANDLE childIn, childOut, childErr;
  Pipe(childIn, in_, false);
  Pipe(out_, childOut, true);
  Pipe(err_, childErr, true);
  std::wstring command = Quoted(Wide(program));
  for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = childErr;
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        Wide(dir).c_str(), &startup, &info);
  const DWORD error = ::GetLastError();
  for (HANDLE child : {childIn, childOut, childErr}) ::CloseHandle(child);
  ::SetLastError(error);
  Check(started, "CreateProcess");
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
}

Process::~Process() {
  if (!Ended()) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  for (void** handle : {&process_, &in_, &out_, &err_}) Close(*handle);
}

void Process::CloseOutput() { Close(out_); }

bool Process::Ended() {
  DWORD code = 0;
  if (!status_ && ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process_, &code)) {
    status_ = static_cast<int>(code);
  }
  return status_.has_value();
}

Outcome Process::Finish(const std::string& input) {
  Outcome o;
  // Each stream on a thread of its own: a child blocked writing one while we wait on another
  // would never end.
  std::thread writer([&] {
    for (std::size_t written = 0; written < input.size();) {
      DWORD n = 0;
      const auto size = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 20));
      if (!::WriteFile(in_, input.data() + written, size, &n, nullptr)) break;  // the child stopped reading
      written += n;
    }
    Close(in_);
  });
  std::thread errReader([&] { ReadAll(err_, o.err); });
  ReadAll(out_, o.out);
  writer.join();
  errReader.join();
  ::WaitForSingleObject(process_, INFINITE);
  Check(Ended(), "GetExitCodeProcess");
  o.status = *status_;
  return o;
}

}  // namespace edi::testkit
