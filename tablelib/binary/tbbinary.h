// The binary back end (tablelib/binary, library tbbinary): row-ordered
// (type 11, tbx*) and column-ordered (type 12, tby*) binary table files,
// big-endian on every host.  Its routines are the entries of the tables of
// operations it fills, kRowOrderedOps and kColOrderedOps; what the two
// orders share is one set of routines both point at (tbb*, below).
//
// Every routine raises vos::Error on failure.  Rows are actual (table) rows:
// the core has mapped the rows of a row selection before it calls here.
//
// Arrays of values cross as plain pointers to count elements; text arrays as
// std::string arrays (each string at most maxch characters); bool arrays and
// null flags as bool arrays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbtypes.h"

namespace vos {
class FileStart;
}

namespace tbl {

// The tables of operations of the two orders, and the one of the order
// `type` (null for a type no binary table has).
extern const StorageOps kRowOrderedOps;
extern const StorageOps kColOrderedOps;
const StorageOps* binary_order(int type);

// ---- What the two orders share ------------------------------------------------
// The file: a size record of 24 chars, maxpar header-parameter records of
// 40 chars and maxcols column records of 32, then the rows from the body
// offset on.
int tbtbod(int maxpar, int maxcols);      // the body offset: binary_at(maxpar, maxcols)
// The storage type (order) the size record at the head of a file's first
// `count` bytes names; 0 when they are no binary table's.
int tbbord(const unsigned char* bytes, long count);
void tbcrcd(Table* tp);                   // reads all its column records
int tbalen(const Column* cp);             // array length implied by the cell length
// Char copies of the records and rows (a char is 2 bytes): tbbnc1 copies n
// chars and puts a zero char after them (out holds n + 1 chars); tbbnc0
// copies n chars; tbbcpy copies at most maxcount chars, one at a time,
// and stops after copying a char whose two bytes are zero, writing nothing
// after it (returns the chars copied).
void tbbnc1(const unsigned char* in, unsigned char* out, int n);
void tbbnc0(const unsigned char* from, unsigned char* to, int n);
int tbbcpy(const unsigned char* in, unsigned char* out, int maxcount);

// Raw element access at a 1-based char position (no conversion).
void tbegpb(Table* tp, Column* cp, int pos, int row, bool& v);
void tbegpd(Table* tp, Column* cp, int pos, int row, double& v);
void tbegpr(Table* tp, Column* cp, int pos, int row, float& v);
void tbegpi(Table* tp, Column* cp, int pos, int row, int& v);
void tbegps(Table* tp, Column* cp, int pos, int row, short& v);
void tbegpt(Table* tp, Column* cp, int pos, int row, std::string& text, int maxch);
void tbegpt(Table* tp, Column* cp, int pos, int row, char* text, int maxch);  // maxch + 1 bytes
void tbeppb(Table* tp, Column* cp, int pos, int row, bool v);
void tbeppd(Table* tp, Column* cp, int pos, int row, double v);
void tbeppr(Table* tp, Column* cp, int pos, int row, float v);
void tbeppi(Table* tp, Column* cp, int pos, int row, int v);
void tbepps(Table* tp, Column* cp, int pos, int row, short v);
void tbeppt(Table* tp, Column* cp, int pos, int row, std::string_view text);

// The null row and bit copies (big-endian, into row buffers).
void tbbnll(Table* tp, Column* cp);
void tbbeqd(double v, unsigned char* out);  // 8 bytes
void tbbeqr(float v, unsigned char* out);   // 4 bytes
void tbbeqi(int v, unsigned char* out);     // 4 bytes
void tbbeqs(short v, unsigned char* out);   // 2 bytes
void tbbeqb(bool v, unsigned char* out);    // 4 bytes (a 32-bit word)

// The entries both orders' tables of operations point at.  Single elements
// in place, the caller's type from and to the stored one.
void tbbgtb(Table* tp, Column* cp, int row, bool& v);
void tbbgtd(Table* tp, Column* cp, int row, double& v);
void tbbgtr(Table* tp, Column* cp, int row, float& v);
void tbbgti(Table* tp, Column* cp, int row, int& v);
void tbbgts(Table* tp, Column* cp, int row, short& v);
void tbbgtt(Table* tp, Column* cp, int row, std::string& text, int maxch);
void tbbgtt(Table* tp, Column* cp, int row, char* buf, int maxch);  // maxch + 1 bytes
void tbbptb(Table* tp, Column* cp, int row, bool v);
void tbbptd(Table* tp, Column* cp, int row, double v);
void tbbptr(Table* tp, Column* cp, int row, float v);
void tbbpti(Table* tp, Column* cp, int row, int v);
void tbbpts(Table* tp, Column* cp, int row, short v);
void tbbptt(Table* tp, Column* cp, int row, std::string_view text);
// The size record (read, written), the column records, the open of an
// existing table's file and the preparation of a new one, the flush and
// the file options.
int tbbrsi(Table* tp);  // the type the size record names
void tbbwsi(Table* tp);
// The header-parameter records (StorageOps::read_record ...): record n
// (1..maxpar) read and written, and records 1..npar read at once.
void tbbrpr(Table* tp, int n, std::string& record);
void tbbwpr(Table* tp, int n, std::string_view record);
std::vector<std::string> tbbrps(Table* tp);
void tbbrcd(Table* tp);
void tbbwcd(Table* tp, Column* cp);
void tbbopn(Table* tp, vos::FileStart* start);
void tbbcre(Table* tp);
void tbbflu(Table* tp);
void tbbfst(Table* tp, int option, int value);
// Gives a binary table's file name ".tab" where one is due (which may take
// it past what the system takes: refused by name; `ask` looks at each part
// of the name too).
void binary_file_name(Table* tp, bool ask);

// ---- Each order ----------------------------------------------------------------
// Creation, growth, rewriting.
void tbxnew(Table* tp);
void tbynew(Table* tp);
void tbxsiz(Table* tp, int oldmaxpar, int oldmaxcols, int oldncols,
            int oldallrowlen, int oldrowlen);
void tbysiz(Table* tp, int oldmaxpar, int oldmaxcols, int oldncols, int oldallrows);
// The new layout of a binary file from the old one under the sizes the
// descriptor now holds (the arguments give the old ones), into file newfd
// from file oldfd, or within one file when they are the same (then in the
// order that reads every char before it is overwritten): tbtscu the
// header-parameter records (added slots blank), tbtscd the column records
// (free slots zeroed), tbxscp and tbyscp the whole header and data of each
// order (the rows past the row count, and the size record, are not
// carried; a new file gets a size record of zeros).
void tbtscu(Table* tp, int oldfd, int newfd, int oldmaxpar);
void tbtscd(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldncols);
void tbxscp(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldmaxcols, int oldncols,
            int oldallrowlen, int oldrowlen);
void tbyscp(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldmaxcols, int oldncols,
            int oldallrows);
void tbxwnc(Table* tp, Column** cols, int count, int oldrowlen);
void tbywnc(Table* tp, Column** cols, int count);
void tbxwer(Table* tp, int row);
void tbywer(Table* tp, int row);
void tbxnll(Table* tp, int first, int last);
void tbynll(Table* tp, int first, int last);
void tbxudf(Table* tp, Column** cols, int ncols, int row);
void tbyudf(Table* tp, Column** cols, int ncols, int row);
void tbxsft(Table* tp, int first, int shift);
void tbysft(Table* tp, int first, int shift);
int tbxoff(Table* tp, int row);
// The 1-based char position of the cell of (row, column) in the file.
long long tbxpos(const Table* tp, const Column* cp, int row);
long long tbyoff(const Table* tp, const Column* cp, int row);
// Exchanges two existing rows as stored; copies a stored row into another
// row-ordered table's existing row or the one just past its last.
void tbxswp(Table* tp, int row1, int row2);
void tbxrcp(Table* in, Table* out, int inrow, int outrow);

// Rows.
void tbxrgb(Table* tp, Column** cols, bool* vals, bool* nulls, int ncols, int row);
void tbxrgd(Table* tp, Column** cols, double* vals, bool* nulls, int ncols, int row);
void tbxrgr(Table* tp, Column** cols, float* vals, bool* nulls, int ncols, int row);
void tbxrgi(Table* tp, Column** cols, int* vals, bool* nulls, int ncols, int row);
void tbxrgs(Table* tp, Column** cols, short* vals, bool* nulls, int ncols, int row);
void tbxrgt(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch, int ncols, int row);
void tbyrgb(Table* tp, Column** cols, bool* vals, bool* nulls, int ncols, int row);
void tbyrgd(Table* tp, Column** cols, double* vals, bool* nulls, int ncols, int row);
void tbyrgr(Table* tp, Column** cols, float* vals, bool* nulls, int ncols, int row);
void tbyrgi(Table* tp, Column** cols, int* vals, bool* nulls, int ncols, int row);
void tbyrgs(Table* tp, Column** cols, short* vals, bool* nulls, int ncols, int row);
void tbyrgt(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch, int ncols, int row);
void tbxrpb(Table* tp, Column** cols, const bool* vals, int ncols, int row);
void tbxrpd(Table* tp, Column** cols, const double* vals, int ncols, int row);
void tbxrpr(Table* tp, Column** cols, const float* vals, int ncols, int row);
void tbxrpi(Table* tp, Column** cols, const int* vals, int ncols, int row);
void tbxrps(Table* tp, Column** cols, const short* vals, int ncols, int row);
void tbxrpt(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols, int row);
void tbyrpb(Table* tp, Column** cols, const bool* vals, int ncols, int row);
void tbyrpd(Table* tp, Column** cols, const double* vals, int ncols, int row);
void tbyrpr(Table* tp, Column** cols, const float* vals, int ncols, int row);
void tbyrpi(Table* tp, Column** cols, const int* vals, int ncols, int row);
void tbyrps(Table* tp, Column** cols, const short* vals, int ncols, int row);
void tbyrpt(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols, int row);

// Column ranges (rows first..last).
void tbxcgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last);
void tbxcgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last);
void tbxcgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last);
void tbxcgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last);
void tbxcgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last);
void tbxcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first, int last);
// Text straight into buffers of maxch + 1 bytes (a null buffer is skipped).
void tbxcgt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last);
void tbycgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last);
void tbycgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last);
void tbycgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last);
void tbycgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last);
void tbycgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last);
void tbycgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first, int last);
void tbycgt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last);
void tbxcpb(Table* tp, Column* cp, const bool* vals, int first, int last);
void tbxcpd(Table* tp, Column* cp, const double* vals, int first, int last);
void tbxcpr(Table* tp, Column* cp, const float* vals, int first, int last);
void tbxcpi(Table* tp, Column* cp, const int* vals, int first, int last);
void tbxcps(Table* tp, Column* cp, const short* vals, int first, int last);
void tbxcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last);
// Texts from the caller's strings (at most maxch characters each, up to
// their NUL; a null pointer is an empty text).
void tbxcpt(Table* tp, Column* cp, const char* const* vals, int maxch, int first, int last);
void tbycpb(Table* tp, Column* cp, const bool* vals, int first, int last);
void tbycpd(Table* tp, Column* cp, const double* vals, int first, int last);
void tbycpr(Table* tp, Column* cp, const float* vals, int first, int last);
void tbycpi(Table* tp, Column* cp, const int* vals, int first, int last);
void tbycps(Table* tp, Column* cp, const short* vals, int first, int last);
void tbycpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last);
void tbycpt(Table* tp, Column* cp, const char* const* vals, int maxch, int first, int last);

// Array elements (row-ordered only); the gets return the elements read.
int tbxagb(Table* tp, Column* cp, int row, bool* buf, int first, int n);
int tbxagd(Table* tp, Column* cp, int row, double* buf, int first, int n);
int tbxagr(Table* tp, Column* cp, int row, float* buf, int first, int n);
int tbxagi(Table* tp, Column* cp, int row, int* buf, int first, int n);
int tbxags(Table* tp, Column* cp, int row, short* buf, int first, int n);
int tbxagt(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n);
void tbxapb(Table* tp, Column* cp, int row, const bool* buf, int first, int n);
void tbxapd(Table* tp, Column* cp, int row, const double* buf, int first, int n);
void tbxapr(Table* tp, Column* cp, int row, const float* buf, int first, int n);
void tbxapi(Table* tp, Column* cp, int row, const int* buf, int first, int n);
void tbxaps(Table* tp, Column* cp, int row, const short* buf, int first, int n);
void tbxapt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first, int n);
// String elements of a row-ordered table's column from the 1-based char
// position `pos` on: n elements read (each cut to maxch characters; a short
// file is "tbxgpt:  unexpected end of file") or written (each text packed,
// at most maxpack characters, and cut to the element's size).
void tbxgpt(Table* tp, Column* cp, long pos, std::string* buf, int maxch, int n);
void tbxppt(Table* tp, Column* cp, long pos, const std::string* buf, int maxpack, int n);

}  // namespace tbl
