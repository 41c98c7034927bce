#pragma once

#include <cstddef>
#include <cstdint>

// The private language between a device manager and what lies below it: the driver's port monitor, or the printer
// manager.
namespace ulvermon {

constexpr uint32_t PH_PORT_LOCK = 0x20000000;
constexpr uint32_t PH_PORT_UNLOCK = ~PH_PORT_LOCK;
constexpr uint32_t PH_JOB_STATE = 0x40010002;
constexpr uint32_t PH_GET_DEVICE_STATE = 0x40040002;
constexpr uint32_t PH_GET_OFFLINE_STATE = 0x40040005;
constexpr uint32_t PH_GET_ASB = 0x40050001;
constexpr uint32_t PH_GET_ASB_INK = 0x40050002;
constexpr uint32_t PH_GET_PORT_POWER = 0x40060001;
constexpr uint32_t PH_GET_PROPERTY_DATA = 0x40070009;
constexpr uint32_t PH_GET_PROPERTY_NUMBER = 0x4007000A;
constexpr uint32_t PH_GET_PROPERTY_STRING = 0x4007000B;
constexpr uint32_t PH_SET_PROPERTY_NUMBER = 0x6007000E;
constexpr uint32_t PH_SET_PROPERTY_STRING = 0x6007000F;
constexpr uint32_t PH_COMMAND_ASYNC = 0x60030003;

// The first word of a PH_COMMAND_ASYNC record.
constexpr uint32_t PH_COMMAND_ASYNC_START = 1;
constexpr uint32_t PH_COMMAND_ASYNC_LEAD = 2;
constexpr uint32_t PH_COMMAND_ASYNC_EOP = 3;
constexpr uint32_t PH_COMMAND_ASYNC_RESEND = 4;
constexpr uint32_t PH_COMMAND_ASYNC_ABORT = 7;

// Leads a job whose pages may be resent, and then ends each of its pages. It never reaches the printer.
constexpr uint8_t kPageMark = 0x17;

// Device events. An id is also the control code that registers for the event.
constexpr uint32_t PHE_CONNECTION_STATE = 0x10003;
constexpr uint32_t PHE_ID_DEVICE_CHANGED = 0x40001;
constexpr uint32_t PHE_ID_DEVICE_STATE = 0x40002;
constexpr uint32_t PHE_ID_OFFLINE_STATE = 0x40005;
constexpr uint32_t PHE_DATA_ASB = 0x50001;
constexpr uint32_t PHE_DATA_ASB_INK = 0x50002;
constexpr uint32_t PHE_DATA_ASB_EXT = 0x50003;
constexpr uint32_t PHE_PORT_POWER = 0x60001;
constexpr uint32_t PHE_COMMAND_ASYNC = 0x20030001;

constexpr uint32_t PHE_CONNECTION_STATE_CONNECTED = 1;
constexpr uint32_t PHE_CONNECTION_STATE_DISCONNECTED = 2;

constexpr size_t kOfflineStateSize = 13;

// Values of PHE_ID_DEVICE_STATE.
namespace device_state {
constexpr uint32_t kReady = 1;
constexpr uint32_t kIdentified = 3;
constexpr uint32_t kError = 4;
constexpr uint32_t kNotReady = 5;
}  // namespace device_state

// The first word of a PHE_COMMAND_ASYNC event.
namespace job_notice {
constexpr uint32_t kDataComplete = 1;
constexpr uint32_t kAllWritten = 2;
constexpr uint32_t kPrinted = 3;
constexpr uint32_t kPrintError = 4;
constexpr uint32_t kPortLost = 5;
}  // namespace job_notice

using EventCallback = void (*)(void* context, uint32_t eventId, const uint8_t* data, size_t size);

struct EventRegistration {
  EventCallback callback;
  void* context;
};
static_assert(sizeof(EventRegistration) == 16);

}  // namespace ulvermon
