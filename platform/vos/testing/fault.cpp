// Fault injection into the file layer (see fault.h).
#include "fault.h"

#include "fio_impl.h"

namespace vos_test::fault {

void fail_write_after(long n) { vos::fio::set_write_fault(n); }

void fail_next_rename() { vos::fio::set_rename_fault(true); }

void clear() {
  vos::fio::set_rename_fault(false);
  vos::fio::set_write_fault(-1);
}

}  // namespace vos_test::fault
