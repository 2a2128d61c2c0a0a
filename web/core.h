// The C functions of the page's core (web/core.cpp), as the page's script calls them through the
// module, and as the native tests call them to hold the page to the other front ends.
#pragma once

#include <cstdint>

extern "C" {

// What a call that does a job returns.
inline constexpr int kQbDone = 0;
inline constexpr int kQbMessage = 1;  // one of the window's messages, in qb_text()
inline constexpr int kQbFailed = 2;   // the window's error box text, in qb_text()

// The kinds of qb_set_slot.
inline constexpr int kQbSlotEmpty = 0;
inline constexpr int kQbSlotFile = 1;  // the input is the file's bytes
inline constexpr int kQbSlotRgba = 2;  // the input is width x height R, G, B, A bytes

std::uint8_t* qb_input(int size);
int qb_output_count();
const std::uint8_t* qb_output(int index);
int qb_output_size(int index);
int qb_number_count();
int qb_number(int index);
const char* qb_text();
int qb_is_bmp();
int qb_check_size(int width, int height);
int qb_load_bmp();
int qb_set_slot(int slot, int kind, const char* name, int width, int height);
int qb_compose(const char* size, const char* scale, const char* background, int dither);
int qb_decompose();
int qb_plan_drop(int count, int area, int slot, int busy);
void qb_device_view(std::uint8_t* rgba, int count);
int qb_header_size();
int qb_is_container();
int qb_verify(const char* name, const char* expect);
int qb_verify_composed(const char* name, const char* expect, int digests);
int qb_warm();
int qb_zip_add(const char* name, int dos_date, int dos_time);
int qb_zip_finish();
}
