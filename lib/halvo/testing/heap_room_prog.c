/* A C program of the library that reports the room the C library's heap
 * keeps at its top once the run time has started, for heap_room_test.cpp.
 *
 * It starts the run time (c_vosinit), makes a few hundred small blocks of
 * the heap and frees them again, and writes two numbers: the heap's size
 * with the blocks made (mallinfo2's arena), and the free room left at its
 * top once they are freed (its keepcost), which the heap keeps rather than
 * give back to the system.
 *
 * The blocks are made, and the run time's setting of the heap reaches it,
 * through the names the C library exports its own heap's calls under too:
 * in a program built with AddressSanitizer, malloc and mallopt are the
 * sanitizer's, whose heap takes no such setting; so the C library's heap
 * is the one measured, as a program built without it has it.
 */
#include <malloc.h>
#include <stdio.h>

#include <halvo/c_tables.h>

extern void* __libc_malloc(size_t size);
extern void __libc_free(void* block);
extern int __libc_mallopt(int param, int value);

/* The run time's setting of the heap, for the C library's heap. */
int mallopt(int param, int value) { return __libc_mallopt(param, value); }

enum { kBlocks = 400, kBlockSize = 2000 };

int main(void) {
  static void* blocks[kBlocks];
  c_vosinit();
  for (int i = 0; i < kBlocks; ++i) blocks[i] = __libc_malloc(kBlockSize);
  const struct mallinfo2 grown = mallinfo2();
  for (int i = 0; i < kBlocks; ++i) __libc_free(blocks[i]);
  const struct mallinfo2 left = mallinfo2();
  printf("%zu %zu\n", grown.arena, left.keepcost);
  return 0;
}
