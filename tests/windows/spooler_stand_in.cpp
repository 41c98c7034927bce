// spoolss.dll for the tests: the spooler's functions, with their size queries and packed records, over the spooler in
// memory. It serves only the levels that the monitor asks for.

// Each of these needs the one before it.
// clang-format off
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>
// clang-format on

#include "base/text.h"
#include "fakes/spooler.h"

namespace {

using namespace ulvermon;

// Turns winspool calls into calls on one shared FakeSpooler, and its answers back into the records
// that callers of the API expect. Answers with records go through Packer, which goes on counting
// when the buffer is too small, so a first call can learn the size and a second fetch the data.
// Failures travel by the last error: Refuse sets it for levels and arguments that are not served,
// and after a failure of the spooler in memory the code passes on whatever error that left.
fakes::FakeSpooler spooler;

std::u16string_view View(const wchar_t* text) { return ViewOf(reinterpret_cast<const char16_t*>(text)); }

BOOL Refuse(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Lays out an answer as the spooler does: the records first, and behind them the texts that they point to.
template <class Record>
class Packer {
 public:
  // Texts start behind the space for all records, so the count must be known beforehand. With no
  // items nothing is needed, and even an empty buffer is enough.
  Packer(BYTE* buffer, DWORD size, size_t count) : buffer_(buffer, size), used_(count * sizeof(Record)) {}

  wchar_t* Text(std::u16string_view text) {
    const Bytes bytes = BytesFromText(text);
    // The total grows even when the text does not fit, since Finish has to report the full size.
    // After a record of 24 bytes, a text of 8 bytes gets offset 24 and the total becomes 32.
    const size_t offset = std::exchange(used_, used_ + bytes.size());
    if (!Fits()) return nullptr;
    CopyBytes(buffer_.subspan(offset), bytes);
    // This is an absolute address in the caller's buffer, so the record is usable only while that
    // buffer stays where it is.
    return reinterpret_cast<wchar_t*>(&buffer_[offset]);
  }

  void Add(const Record& record) {
    // The record's texts are counted before it gets here, and the total never shrinks. Once a text
    // has failed to fit, neither its record nor a later one is copied, so a null from Text does
    // not reach the buffer.
    if (Fits()) CopyBytes(buffer_.subspan(added_++ * sizeof(Record)), ImageOf(record));
  }

  BOOL Finish(DWORD* needed) const {
    *needed = static_cast<DWORD>(used_);
    // Refuse returns FALSE, so a short buffer gives the caller both the error code and the size to
    // come back with.
    return Fits() || Refuse(ERROR_INSUFFICIENT_BUFFER);
  }

 private:
  // An exact fit counts as fitting. The answer can turn from true to false as texts are added, but
  // not back.
  bool Fits() const { return used_ <= buffer_.size(); }

  MutableByteView buffer_;
  size_t used_;
  size_t added_ = 0;
};

// `describe(item, packer)` makes an item's record.
template <class Record, class Item>
BOOL PackAll(const std::vector<Item>& items, BYTE* buffer, DWORD size, DWORD* needed, auto describe) {
  Packer<Record> packer(buffer, size, items.size());
  // Every item is described even after the buffer has run out, as otherwise the size reported
  // would cover only part of the list.
  for (const Item& item : items) packer.Add(describe(item, packer));
  return packer.Finish(needed);
}

template <class Record>
BOOL PackOne(BYTE* buffer, DWORD size, DWORD* needed, auto describe) {
  Packer<Record> packer(buffer, size, 1);
  packer.Add(describe(packer));
  return packer.Finish(needed);
}

PRINTER_INFO_2W FullRecord(const platform::PrinterInfo& info, Packer<PRINTER_INFO_2W>& packer) {
  // The initialisers run in order, so the texts lie behind the records as name, ports, driver.
  // Fields not named here are null or zero.
  return {.pPrinterName = packer.Text(info.name),
          .pPortName = packer.Text(info.portNames),
          .pDriverName = packer.Text(info.driverName),
          .Attributes = info.attributes,
          .Status = info.status};
}

}  // namespace

extern "C" {

// Without one of our own, the linker would take the one that the toolchain's spoolss import library offers.
BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }

// How a test reaches the spooler behind this library.
fakes::FakeSpooler* StandInSpooler() { return &spooler; }

BOOL WINAPI OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
  *printer = spooler.Open(View(name), static_cast<platform::PrinterAccess>(defaults ? defaults->DesiredAccess : 0));
  return *printer != nullptr;
}

BOOL WINAPI ClosePrinter(HANDLE printer) { return spooler.Close(printer); }

BOOL WINAPI GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  const auto info = spooler.ReadPrinter(printer);
  // No error is set here; the caller sees the one that the spooler left.
  if (!info) return FALSE;
  switch (level) {
    case 2:
      return PackOne<PRINTER_INFO_2W>(buffer, size, needed, [&](auto& packer) { return FullRecord(*info, packer); });
    case 4:
      return PackOne<PRINTER_INFO_4W>(buffer, size, needed, [&](auto& packer) {
        return PRINTER_INFO_4W{packer.Text(info->name), nullptr, info->attributes};
      });
    case 6:
      return PackOne<PRINTER_INFO_6>(buffer, size, needed, [&](auto&) { return PRINTER_INFO_6{info->status}; });
    case 7:
      return PackOne<PRINTER_INFO_7W>(buffer, size, needed, [](auto&) {
        // The answer is fixed: whatever UpdateDirectory has done before, the printer reads as
        // unpublished.
        return PRINTER_INFO_7W{nullptr, DSPRINT_UNPUBLISH};
      });
    default:
      return Refuse(ERROR_INVALID_LEVEL);
  }
}

BOOL WINAPI SetPrinterW(HANDLE printer, DWORD level, LPBYTE record, DWORD command) {
  // A command other than 0 would ask for an action such as pausing instead of storing a record, so
  // it is refused before the record is read.
  if (command != 0) return Refuse(ERROR_INVALID_PARAMETER);
  switch (level) {
    case 2: {
      const auto& fields = *reinterpret_cast<PRINTER_INFO_2W*>(record);
      // Of a level 2 record only the port name is stored, but one without a printer or driver name
      // is refused. A caller therefore has to read the full record, change the port in it and hand
      // all of it back.
      if (View(fields.pPrinterName).empty() || View(fields.pDriverName).empty()) return Refuse(ERROR_INVALID_PARAMETER);
      return spooler.SetPortName(printer, View(fields.pPortName));
    }
    case 6:
      return spooler.SetStatus(printer, reinterpret_cast<PRINTER_INFO_6*>(record)->dwStatus);
    case 7:
      if (reinterpret_cast<PRINTER_INFO_7W*>(record)->dwAction != DSPRINT_UPDATE) return Refuse(ERROR_NOT_SUPPORTED);
      return spooler.UpdateDirectory(printer);
    default:
      return Refuse(ERROR_INVALID_LEVEL);
  }
}

BOOL WINAPI GetPrinterDriverW(HANDLE printer, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != 3) return Refuse(ERROR_INVALID_LEVEL);
  const auto monitorName = spooler.ReadDriverMonitorName(printer);
  return monitorName && PackOne<DRIVER_INFO_3W>(buffer, size, needed, [&](auto& packer) {
           // An empty monitor name becomes a null pointer and takes up no bytes, instead of
           // pointing to an empty text.
           return DRIVER_INFO_3W{.pMonitorName = monitorName->empty() ? nullptr : packer.Text(*monitorName)};
         });
}

BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count) {
  if (flags != PRINTER_ENUM_LOCAL || level != 2) return Refuse(ERROR_INVALID_LEVEL);
  const auto printers = spooler.ListPrinters();
  // When the buffer is too small, `needed` is set but `count` stays untouched; it is written only
  // with a complete list. An empty list succeeds with both at 0.
  if (!printers || !PackAll<PRINTER_INFO_2W>(*printers, buffer, size, needed, FullRecord)) return FALSE;
  *count = static_cast<DWORD>(printers->size());
  return TRUE;
}

BOOL WINAPI EnumPortsW(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count) {
  if (level != 2) return Refuse(ERROR_INVALID_LEVEL);
  const auto describe = [](const platform::PortListing& port, auto& packer) {
    return PORT_INFO_2W{.pPortName = packer.Text(port.name), .pMonitorName = packer.Text(port.monitorName)};
  };
  const auto ports = spooler.ListPorts();
  // As with the printers, a size query returns here and leaves `count` alone.
  if (!ports || !PackAll<PORT_INFO_2W>(*ports, buffer, size, needed, describe)) return FALSE;
  *count = static_cast<DWORD>(ports->size());
  return TRUE;
}

BOOL WINAPI GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != 1) return Refuse(ERROR_INVALID_LEVEL);
  const auto status = spooler.ReadJob(printer, jobId);
  return status && PackOne<JOB_INFO_1W>(buffer, size, needed, [&](auto& packer) {
           // The data type is the same for every job; only the id and the status differ.
           return JOB_INFO_1W{.JobId = jobId, .pDatatype = packer.Text(u"RAW"), .Status = *status};
         });
}

BOOL WINAPI SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE record, DWORD command) {
  // Level 0 carries a command and no record, so `record` is not looked at. At level 1 the status
  // is the one field that is taken over.
  if (level == 0) return spooler.ControlJob(printer, jobId, static_cast<platform::JobCommand>(command));
  if (level != 1 || command != 0) return Refuse(ERROR_INVALID_LEVEL);
  return spooler.SetJobStatus(printer, jobId, reinterpret_cast<JOB_INFO_1W*>(record)->Status);
}

DWORD WINAPI GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR valueName, LPDWORD type, LPBYTE buffer, DWORD size,
                               LPDWORD needed) {
  const auto data = spooler.ReadData(printer, View(key), View(valueName));
  // This function returns the error code itself, not a BOOL, so the last error is fetched straight
  // after the failed read.
  if (!data) return GetLastError();
  *type = data->type;
  *needed = static_cast<DWORD>(data->bytes.size());
  // Type and full size are already set, so a caller with too small a buffer learns both: 10 bytes
  // into a buffer of 4 give ERROR_MORE_DATA and a size of 10. An empty value succeeds with no room
  // at all.
  return CopyBytes({buffer, size}, data->bytes) == *needed ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

DWORD WINAPI SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD size) {
  // Checked first because the bytes are copied from this pointer below; null is refused even with
  // a size of 0.
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  const bool written = spooler.WriteData(printer, View(key), View(valueName), {type, Bytes(data, data + size)});
  return written ? ERROR_SUCCESS : GetLastError();
}

DWORD WINAPI StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE record) {
  // The result is a job number, in which the FALSE from Refuse reads as 0, the API's sign of
  // failure.
  if (level != 1) return Refuse(ERROR_INVALID_LEVEL);
  const auto& document = *reinterpret_cast<DOC_INFO_1W*>(record);
  return spooler.BeginDocument(printer, View(document.pDocName), View(document.pDatatype));
}

BOOL WINAPI StartPagePrinter(HANDLE printer) { return spooler.BeginPage(printer); }

BOOL WINAPI WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  // A write is all or nothing: success reports the whole size, and failure leaves `written`
  // untouched.
  if (!spooler.Write(printer, {static_cast<const uint8_t*>(data), size})) return FALSE;
  *written = size;
  return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE printer) { return spooler.FinishPage(printer); }

BOOL WINAPI EndDocPrinter(HANDLE printer) { return spooler.FinishDocument(printer); }

// The call itself succeeds whenever it reaches the port's monitor; what the monitor made of it is in `status`.
BOOL WINAPI XcvDataW(HANDLE channel, PCWSTR request, PBYTE, DWORD, PBYTE buffer, DWORD size, PDWORD needed,
                     PDWORD status) {
  const auto text = spooler.QueryPort(channel, View(request));
  if (!text) return FALSE;
  // The size is reported whether or not the text fits, so a caller told that its buffer is too
  // small knows what to allocate. The closing zero is part of it.
  const Bytes bytes = BytesFromText(*text);
  *needed = static_cast<DWORD>(bytes.size());
  *status = CopyBytes({buffer, size}, bytes) == *needed ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
  return TRUE;
}

// The token returned here is what ImpersonatePrinterClient takes to restore the caller's identity,
// so the two belong in a pair.
HANDLE WINAPI RevertToPrinterSelf() { return spooler.RevertToSelf(); }

BOOL WINAPI ImpersonatePrinterClient(HANDLE token) {
  spooler.Impersonate(token);
  return TRUE;
}

}  // extern "C"
