// Linux: the Win32 subset the application uses, declared from the documented
// behaviour of each call and implemented by this folder. Text is wide text
// (wchar_t, UTF-32 here); handles are opaque pointers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- base types
#define WINAPI
#define CALLBACK
#define APIENTRY
#define __stdcall

// A plain int rather than bool, so a result may hold more than 0 and 1; test it against 0, not
// against TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed width on purpose: long has 64 bits on 64-bit Linux, while LONG and DWORD must keep 32 for
// structure fields, wraparound and the sign test on HRESULT.
typedef int32_t LONG;
typedef uint64_t ULONGLONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
// Message parameters are as wide as a pointer because some carry one: CreateWindowExW passes the
// address of its CREATESTRUCTW as the LPARAM of WM_CREATE.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef LONG HRESULT;
// 16 bits, so an atom fits the low word of a class name pointer, where FindClassLocked reads it
// back with LOWORD.
typedef WORD ATOM;
// Four bytes here against two on Windows, so a byte size must come from sizeof(WCHAR) and never
// from a literal 2.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef BOOL* PBOOL;
typedef DWORD* LPDWORD;
typedef void* HANDLE;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

// Gives each handle its own struct that is only declared, as in HWND being HWND__*. The compiler
// then refuses an HMENU where an HWND is due, which plain void* would let through.
#define DECLARE_LAYER_HANDLE(name) \
  struct name##__;                 \
  typedef struct name##__* name
DECLARE_LAYER_HANDLE(HWND);
DECLARE_LAYER_HANDLE(HINSTANCE);
DECLARE_LAYER_HANDLE(HICON);
DECLARE_LAYER_HANDLE(HBRUSH);
DECLARE_LAYER_HANDLE(HMENU);
DECLARE_LAYER_HANDLE(HKEY);
#undef DECLARE_LAYER_HANDLE
// The same type as HICON, so the compiler does not tell cursors from icons; the same goes for
// HMODULE and HINSTANCE below.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

// Only a carrier for an address: cast it to the function's real signature before calling through
// it.
typedef LONG_PTR (*FARPROC)();
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Declares the struct here as well, so the pointer type can be used before the interface is
// defined further down.
typedef struct IUnknown* LPUNKNOWN;
typedef struct IBindStatusCallback* LPBINDSTATUSCALLBACK;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The cast to DWORD_PTR lets pointers through as well as integers. For 0x12345, LOWORD gives
// 0x2345 and HIWORD gives 0x1.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// Stores a 16-bit number in the pointer itself. The result points to no text and must not be read
// before IS_INTRESOURCE has ruled a number out.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// True when nothing is set above the low 16 bits: 0xFFFF is a number, 0x10000 a real pointer. Null
// passes too, so callers that treat null differently must test it first, as FindClassLocked does.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// Looks at the sign alone, so positive codes count as success as well as S_OK.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Separator of the file system's paths.
inline constexpr wchar_t kPathSeparator = L'/';

// ---------------------------------------------------------------- structures
struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

struct MSG {
  // DestroyWindow uses this field to drop the messages still posted to the window it removes.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A 32-bit millisecond count wraps after about 49.7 days, so compare two times by unsigned
  // subtraction, not with less-than.
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSEXW {
  // Must equal sizeof(WNDCLASSEXW) exactly, or RegisterClassExW fails with
  // ERROR_INVALID_PARAMETER.
  UINT cbSize;
  UINT style;
  // Required. RegisterClassExW stores this procedure and the class atom; style, icons, brush and
  // the extra byte counts are not kept.
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  // Must be non-empty text: RegisterClassExW refuses a number from MAKEINTRESOURCEW. Lookup folds
  // case, so names that differ only in case clash.
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// CreateWindowExW fills this by position, so the field order matters: cy comes before cx and y
// before x, and swapping two ints would still compile. The structure is a local there, so a window
// procedure must not keep its address after WM_CREATE.
struct CREATESTRUCTW {
  // The last argument of CreateWindowExW, unchanged; it lets a procedure reach its own object
  // during WM_CREATE.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed, unlike the DWORD parameter it comes from, hence the cast in CreateWindowExW: brace
  // initialisation rejects the narrowing.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// The fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding between them.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;
// Compares values, not addresses, so separate copies of an identifier match.
inline bool IsEqualIID(REFIID a, REFIID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  // Holds 127 characters and the terminator; longer text must be cut by whoever fills it in. The
  // same holds for szInfo with 255 and szInfoTitle with 63.
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  // Both names share one storage, so writing one overwrites the other.
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  // In Win32 these bits say which fields count: wShowWindow is read only with STARTF_USESHOWWINDOW
  // set.
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

// By the Win32 contract the caller owns both handles after a successful CreateProcessW and closes
// each with CloseHandle, even if it needs only one.
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  // Win32 reports the outcome here as a number in a handle's clothing: values above 32 mean
  // success, small ones are SE_ERR codes.
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  // Set only when fMask asks for it with SEE_MASK_NOCLOSEPROCESS; the caller then has to close it.
  HANDLE hProcess;
};
typedef SHELLEXECUTEINFOW* LPSHELLEXECUTEINFOW;

// ---------------------------------------------------------------- constants
#define MAX_PATH 260
// SetTimer clamps to these bounds, so a period of 0 becomes 10 ms and 0xFFFFFFFF becomes
// 0x7FFFFFFF ms, about 24.8 days.
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF
#define INFINITE 0xFFFFFFFFu

// window messages
#define WM_NULL 0x0000
// Sent by CreateWindowExW before it returns. An answer of -1 destroys the window and makes the
// creation fail.
#define WM_CREATE 0x0001
// The handle still names a window while this is handled; DestroyWindow removes it afterwards.
#define WM_DESTROY 0x0002
// A request, not a fact: the window goes only if the procedure destroys it or passes this on to
// DefWindowProcW.
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
// Start of the range for an application's own messages. The NIN_ values below are offsets from it,
// so NIN_BALLOONSHOW is 0x402.
#define WM_USER 0x0400

// tray
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
// The NIF_ values are single bits that say which fields are filled in: message, icon and tip
// together make 7.
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_INFO 0x00000010
#define NIN_BALLOONSHOW (WM_USER + 2)
#define NIN_BALLOONHIDE (WM_USER + 3)
#define NIN_BALLOONTIMEOUT (WM_USER + 4)
#define NIN_BALLOONUSERCLICK (WM_USER + 5)

// window class and window
#define CS_DBLCLKS 0x0008
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define COLOR_WINDOW 5
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IMAGE_ICON 1
#define LR_SHARED 0x00008000

// menus and message boxes
#define MF_STRING 0x00000000L
// Makes TrackPopupMenu return the chosen item's id, or 0 for no choice, through its BOOL result.
#define TPM_RETURNCMD 0x0100L
#define MB_OK 0x00000000L
#define MB_YESNO 0x00000004L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// errors and waits
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_NOT_OWNER 288L
#define ERROR_ELEVATION_REQUIRED 740L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_CANCELLED 1223L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
// Set by the window and timer calls for a handle that names no window; a window of another thread
// gives ERROR_ACCESS_DENIED instead.
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED 0xFFFFFFFFu
// Also a possible exit code: a process that ends with 259 looks alive to GetExitCodeProcess, so
// wait on the handle to be sure.
#define STILL_ACTIVE 259
// Not null, so a null test misses it; check for the value that the particular call returns on
// failure.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define CREATE_SUSPENDED 0x00000004

#define S_OK ((HRESULT)0L)
// The cast matters: 0x80004005L is a positive 64-bit long here and would never equal the negative
// 32-bit HRESULT a call returns.
#define E_FAIL ((HRESULT)0x80004005L)
// Wraps a Win32 error in the low word: 0x57 is 87, ERROR_INVALID_PARAMETER.
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_ABORT ((HRESULT)0x80004004L)
#define INET_E_CANNOT_CONNECT ((HRESULT)0x800C0004L)
#define INET_E_RESOURCE_NOT_FOUND ((HRESULT)0x800C0005L)
#define INET_E_DOWNLOAD_FAILURE ((HRESULT)0x800C0008L)

// processes and the shell
#define STARTF_USESHOWWINDOW 0x00000001
#define SW_HIDE 0
#define SW_SHOW 5
#define SEE_MASK_NOCLOSEPROCESS 0x00000040

// registry
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
// A set of rights that includes KEY_SET_VALUE (0x20006 & 0x2), just as KEY_READ includes
// KEY_QUERY_VALUE.
#define KEY_WRITE 0x20006
#define REG_SZ 1

// desktop calls: menus, message boxes, resources, the shell, registry, downloads
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)((WORD)(h))) << 16)))
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L
#define TPM_NONOTIFY 0x0080L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_RETRYCANCEL 0x00000005L
// Separates the button set from the icon bits: MB_YESNO | MB_ICONINFORMATION is 0x44, and the mask
// leaves 4, MB_YESNO.
#define MB_TYPEMASK 0x0000000FL
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IMAGE_BITMAP 0
#define IMAGE_CURSOR 2
#define NIF_STATE 0x00000008
#define ENDSESSION_CLOSEAPP 0x00000001
#define SEE_MASK_DEFAULT 0x00000000
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define REG_DWORD 4
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define INET_E_UNKNOWN_PROTOCOL ((HRESULT)0x800C000DL)

// text conversion
#define CP_UTF8 65001
// A flag for MultiByteToWideChar, not for MessageBoxW, despite the shared prefix.
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// ---------------------------------------------------------------- user32
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
// Runs the window procedure for WM_CREATE on the calling thread, with the layer's lock released so
// the procedure may call back in. Returns null if the class or parent is unknown, the procedure
// refuses, or the window is gone by then.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Works only on the thread that owns the window, and a nested call during WM_DESTROY returns
// FALSE. Afterwards the window's timers and posted messages are dropped and waiting senders get 0.
BOOL DestroyWindow(HWND hwnd);
// Only a snapshot: another thread may destroy its window right after the answer.
BOOL IsWindow(HWND hwnd);
// Destroys the window on WM_CLOSE, answers TRUE to WM_QUERYENDSESSION and 0 to the rest, which
// lets WM_CREATE succeed.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Has three outcomes in Win32: 0 for WM_QUIT, -1 for an error, otherwise a message. A loop that
// tests only for nonzero would run on after an error.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessageW(LPCWSTR name);
// Keep the returned id for a thread timer (null hwnd), since a new one ignores the id passed in.
// Setting an existing timer again restarts it with the new period and procedure. A window timer
// with id 0 returns 1 but is still stored under 0.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// Searches only the calling thread's queue, so it must run on the thread that set the timer; FALSE
// if nothing matches.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND hwnd, const void* rect);
BOOL DestroyMenu(HMENU menu);
BOOL SetForegroundWindow(HWND hwnd);
BOOL GetCursorPos(LPPOINT point);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT load);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);

// ---------------------------------------------------------------- kernel32
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
typedef HANDLE HGLOBAL;
// Releases memory the layer's calls handed out (malloc's); returns null.
HGLOBAL GlobalFree(HGLOBAL memory);
// Read it straight after the failed call, before another call can overwrite it.
DWORD GetLastError();
void SetLastError(DWORD error);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE process, PBOOL wow64);
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Swaps atomically and returns the value that was there before.
LONG InterlockedExchange(volatile LONG* target, LONG value);
void Sleep(DWORD milliseconds);
// Milliseconds on the layer's clock, which tests may fast-forward.
ULONGLONG GetTickCount64();
// Not for every handle type: registry keys go to RegCloseKey and WinHTTP handles to
// WinHttpCloseHandle.
BOOL CloseHandle(HANDLE handle);
// Refuses, as Windows does, a file that this process still holds open or mapped.
BOOL DeleteFileW(LPCWSTR fileName);
DWORD GetCurrentThreadId();
// By the Win32 contract, a wideCount of 0 only asks for the size needed, and a multiByteCount of
// -1 means null-terminated input, whose terminator is then counted in the result.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);
// The command line is a writable buffer in Win32, which may change it during the call, so do not
// pass a literal.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// C run-time threads
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                         unsigned initFlag, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned retval);

// ---------------------------------------------------------------- shell32
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// ---------------------------------------------------------------- advapi32
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, HKEY* result);
// Returns its error code directly, with 0 for success, so a plain truth test would read backwards.
// The size is in bytes with the terminator: "abc" takes (3 + 1) * 4 = 16 here.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegCloseKey(HKEY key);

// ---------------------------------------------------------------- urlmon
// The COM interfaces through which a caller follows a download: its progress
// (returning E_ABORT cancels it), its end, and the server's answer (status
// and headers), which the caller may refuse. Types the layer never passes
// stay incomplete.
#define STDMETHODCALLTYPE
struct IBinding;
struct BINDINFO;
struct FORMATETC;
struct STGMEDIUM;
// Objects are counted: QueryInterface hands out a reference on success, and each reference needs
// one Release.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Protected and not virtual, so deleting through an interface pointer does not compile; lifetime
  // stays with Release.
  ~IUnknown() = default;
};
// Everything is pure virtual, so an implementation must define each method, even those it has no
// use for.
struct IBindStatusCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                               LPCWSTR statusText) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format,
                                                    STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID riid, IUnknown* object) = 0;

 protected:
  ~IBindStatusCallback() = default;
};
// Derives from IUnknown separately, so a class that implements this and IBindStatusCallback holds
// two IUnknown bases and must pick one by a cast when asked for IUnknown.
struct IHttpNegotiate : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                                         LPWSTR* additionalHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnResponse(DWORD responseCode, LPCWSTR responseHeaders,
                                               LPCWSTR requestHeaders, LPWSTR* additionalRequestHeaders) = 0;

 protected:
  ~IHttpNegotiate() = default;
};
// Declared only; each needs exactly one definition in a source file.
extern const IID IID_IUnknown;
extern const IID IID_IBindStatusCallback;
extern const IID IID_IHttpNegotiate;
#define BINDSTATUS_CONNECTING 2
#define BINDSTATUS_BEGINDOWNLOADDATA 4
#define BINDSTATUS_DOWNLOADINGDATA 5
#define BINDSTATUS_ENDDOWNLOADDATA 6

// Calls the callback's OnStartBinding, OnProgress (during the transfer, at
// least once a second), the answer's OnResponse through IHttpNegotiate when
// the callback has it (a refusal ends the download with E_ABORT, as does
// E_ABORT from OnProgress), and OnStopBinding.
HRESULT URLDownloadToCacheFileW(LPUNKNOWN caller, LPCWSTR url, LPWSTR fileName, DWORD fileNameSize,
                                DWORD reserved, LPBINDSTATUSCALLBACK callback);

// ---------------------------------------------------------------- winhttp
// The user's proxy. Strings the calls return are freed with GlobalFree.
typedef LPVOID HINTERNET;

typedef struct {
  BOOL fAutoDetect;
  LPWSTR lpszAutoConfigUrl;
  LPWSTR lpszProxy;
  LPWSTR lpszProxyBypass;
} WINHTTP_CURRENT_USER_IE_PROXY_CONFIG;

// In Win32 dwFlags picks the source: dwAutoDetectFlags counts only with
// WINHTTP_AUTOPROXY_AUTO_DETECT and lpszAutoConfigUrl only with WINHTTP_AUTOPROXY_CONFIG_URL.
typedef struct {
  DWORD dwFlags;
  DWORD dwAutoDetectFlags;
  LPCWSTR lpszAutoConfigUrl;
  LPVOID lpvReserved;
  DWORD dwReserved;
  BOOL fAutoLogonIfChallenged;
} WINHTTP_AUTOPROXY_OPTIONS;

typedef struct {
  DWORD dwAccessType;
  LPWSTR lpszProxy;
  LPWSTR lpszProxyBypass;
} WINHTTP_PROXY_INFO;

#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_AUTOPROXY_AUTO_DETECT 0x00000001
#define WINHTTP_AUTOPROXY_CONFIG_URL 0x00000002
#define WINHTTP_AUTO_DETECT_TYPE_DHCP 0x00000001
#define WINHTTP_AUTO_DETECT_TYPE_DNS_A 0x00000002
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180L

// From http_proxy (else HTTP_PROXY) and no_proxy (else NO_PROXY), as libcurl
// reads them: never automatic configuration.
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config);
// The proxy names matter only with WINHTTP_ACCESS_TYPE_NAMED_PROXY; pass the two WINHTTP_NO_PROXY_
// values otherwise.
HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
BOOL WinHttpSetTimeouts(HINTERNET session, int resolveMs, int connectMs, int sendMs, int receiveMs);
// No automatic configuration to run: fails with ERROR_WINHTTP_AUTODETECTION_FAILED.
BOOL WinHttpGetProxyForUrl(HINTERNET session, LPCWSTR url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* info);
BOOL WinHttpCloseHandle(HINTERNET handle);

// ---------------------------------------------------------------- entry
// The program defines it; the layer's main() calls it with the command line
// that follows the program's name.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR cmdLine, int cmdShow);
