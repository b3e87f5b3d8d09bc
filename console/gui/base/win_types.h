/*
 * Lays down the integer widths, handle types, packing macros and geometry records on which the
 * other GUI headers build. Integers with a set width use the fixed-size types, while WPARAM,
 * LPARAM and LRESULT are as wide as a pointer, so a message can carry either a number or an
 * address. The macros pack small values into those message parameters and take them out again, and
 * the same word layout serves colours and resource ids. Failure details travel separately, through
 * SetLastError and GetLastError.
 */
#pragma once
// The basic types of the GUI interface the console is written against, with their usual names so the
// console's code reads as its design does. Handles are opaque ids that fit in 32 bits and are never
// reused (messages carry window handles in 4-byte values); they are never dereferenced.
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
// Fixed at 32 bits because a plain long is 64 bits on LP64 platforms, which would double the size
// of POINT and RECT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
// The width of wchar_t depends on the platform, so byte counts for text must use sizeof(WCHAR),
// not 2.
typedef wchar_t WCHAR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef void* HANDLE;
// Gives each handle its own incomplete struct, so passing an HDC where an HWND is expected fails
// to compile.
#define PLS_DECLARE_HANDLE(name) \
  struct name##__;               \
  typedef name##__* name
PLS_DECLARE_HANDLE(HWND);
PLS_DECLARE_HANDLE(HINSTANCE);
PLS_DECLARE_HANDLE(HDC);
PLS_DECLARE_HANDLE(HBITMAP);
PLS_DECLARE_HANDLE(HBRUSH);
PLS_DECLARE_HANDLE(HPEN);
PLS_DECLARE_HANDLE(HFONT);
PLS_DECLARE_HANDLE(HRGN);
PLS_DECLARE_HANDLE(HICON);
PLS_DECLARE_HANDLE(HMENU);
PLS_DECLARE_HANDLE(HACCEL);
PLS_DECLARE_HANDLE(HHOOK);
PLS_DECLARE_HANDLE(HRSRC);
PLS_DECLARE_HANDLE(HPALETTE);
PLS_DECLARE_HANDLE(HMONITOR);
#undef PLS_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// Being void*, it accepts a bitmap, brush, pen or font handle without a cast; going back needs
// one.
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef INT_PTR (*FARPROC)();

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// Right and bottom lie just outside the area, so width is right - left with no added 1.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
struct POINTS {
  SHORT x;
  SHORT y;
};

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | (((WORD)((BYTE)(b))) << 8)))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | (((DWORD)((WORD)(b))) << 16)))
// The DWORD cast stops sign extension on 64-bit platforms: a high word of 0x8000 gives 0x80000000,
// not 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Going through SHORT restores the sign, which plain LOWORD loses: -5 is packed as 0xFFFB and
// would read as 65531. Coordinates can be negative, for instance on a monitor left of the primary
// one.
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((SHORT)HIWORD(wp))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

// Red sits in the lowest byte, so RGB(1, 2, 3) is 0x030201, the reverse of the usual web order.
// The top byte stays 0, which keeps CLR_INVALID distinct from any result.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

// Stores a 16-bit id in the pointer itself. Test with IS_INTRESOURCE before reading such a value
// as text, because id 42 would be dereferenced as address 42.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTATOM(i) MAKEINTRESOURCEW(i)

// Last-error values the layer sets.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_TIMEOUT = 1460;

// Meaningful only straight after a call that reports failure through it, since a later call on the
// same thread may replace the value.
DWORD GetLastError();
void SetLastError(DWORD code);

// Rectangle and point helpers.
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL CopyRect(RECT* dst, const RECT* src);
BOOL IsRectEmpty(const RECT* r);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT p);

// a * b / c with 64-bit intermediate, rounded half away from zero; -1 when c is 0 or the result overflows.
int MulDiv(int number, int numerator, int denominator);
