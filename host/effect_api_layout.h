/*
 * The layout of every record that crosses the module boundary, pinned.
 *
 * A host built by another compiler reads these records at the offsets its own
 * declarations give, so a field moved, widened or reordered here would be read
 * in the wrong place without either side noticing. The numbers below were
 * worked out by hand from the field lists, not from the compiler; each line
 * gives a size or an offset twice:
 *
 * - for 8-byte pointers, the 64-bit layout. x86-64 Windows (LLP64) and Linux
 *   (LP64) agree on it because no field is a `long`: pointers are 8 bytes and
 *   8-aligned, everything else fixed width and aligned to its size.
 * - for 4-byte pointers, the wasm32 layout: every field 4-aligned at most,
 *   so no padding but after character arrays.
 *
 * Included by effect_api.h, so every file that declares a record checks it.
 */
#ifndef CURVIX_HOST_EFFECT_API_LAYOUT_H
#define CURVIX_HOST_EFFECT_API_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "host/effect_api.h"

#if UINTPTR_MAX == UINT64_MAX
/* Only the column that fits the build's pointer width survives preprocessing, so a 64-bit build
   says nothing about the second numbers and a wasm32 build nothing about the first. After changing
   a record, compile for both widths before trusting either column. */
#define CURVIX_LAYOUT(bytes64, bytes32) (bytes64)
#elif UINTPTR_MAX == UINT32_MAX
#define CURVIX_LAYOUT(bytes64, bytes32) (bytes32)
#else
#error "the host's records are laid out for 8-byte or 4-byte pointers only"
#endif

#ifdef __cplusplus
/* C++ has static_assert as a keyword, while C11 spells it _Static_assert; choosing here lets C and
   C++ sources share the pins below. Both forms take the message as a string literal, and the
   semicolon comes from the place of use. */
#define CURVIX_LAYOUT_ASSERT(condition, text) static_assert(condition, text)
#else
#define CURVIX_LAYOUT_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* The size catches what offsets alone miss: a field added after the last pinned one, or a change
   in the padding at the end. It also matters wherever a record is embedded in another, since the
   next field starts after the whole of it, padding included. */
#define CURVIX_PIN_SIZE(type, bytes64, bytes32)                           \
    CURVIX_LAYOUT_ASSERT(sizeof(type) == CURVIX_LAYOUT(bytes64, bytes32), \
                         #type " is not the size the host expects")
/* The offset catches what the size misses: two fields of equal width that trade places leave
   sizeof unchanged. The # operators put the record and field names into the message, so a failed
   build names the line to look at. */
#define CURVIX_PIN_FIELD(type, field, offset64, offset32)                            \
    CURVIX_LAYOUT_ASSERT(offsetof(type, field) == CURVIX_LAYOUT(offset64, offset32), \
                         #type "." #field " is not where the host reads it")

/* ---- Small records: no pointers, the same everywhere -------------------- */

CURVIX_PIN_SIZE(PF_RationalScale, 8, 8);
/* Two 4-byte halves, so the record is 4-aligned even on 64-bit. That is why downsample_x can start
   at 212 in PF_InData, which is not a multiple of 8. */
CURVIX_PIN_FIELD(PF_RationalScale, num, 0, 0);
CURVIX_PIN_FIELD(PF_RationalScale, den, 4, 4);

CURVIX_PIN_SIZE(PF_Point, 8, 8);
/* Horizontal comes first. Swapping h and v would still give 8 bytes, and only these two offsets
   would show it. */
CURVIX_PIN_FIELD(PF_Point, h, 0, 0);
CURVIX_PIN_FIELD(PF_Point, v, 4, 4);

CURVIX_PIN_SIZE(PF_Rect, 16, 16);
/* The order is left, top, right, bottom, 4 bytes each. The extent_hint fields below embed this
   record, so they take 16 bytes in either column. */
CURVIX_PIN_FIELD(PF_Rect, left, 0, 0);
CURVIX_PIN_FIELD(PF_Rect, top, 4, 4);
CURVIX_PIN_FIELD(PF_Rect, right, 8, 8);
CURVIX_PIN_FIELD(PF_Rect, bottom, 12, 12);

CURVIX_PIN_SIZE(PF_Pixel, 4, 4);
/* Alpha leads and blue ends, one byte a channel. The two deeper pixel records keep the same order
   with a stride of 2 and 4 bytes, so a channel's offset is its index times the channel width:
   green is index 2, hence 2, 4 and 8. */
CURVIX_PIN_FIELD(PF_Pixel, alpha, 0, 0);
CURVIX_PIN_FIELD(PF_Pixel, red, 1, 1);
CURVIX_PIN_FIELD(PF_Pixel, green, 2, 2);
CURVIX_PIN_FIELD(PF_Pixel, blue, 3, 3);

CURVIX_PIN_SIZE(PF_Pixel16, 8, 8);
CURVIX_PIN_FIELD(PF_Pixel16, alpha, 0, 0);
CURVIX_PIN_FIELD(PF_Pixel16, red, 2, 2);
CURVIX_PIN_FIELD(PF_Pixel16, green, 4, 4);
CURVIX_PIN_FIELD(PF_Pixel16, blue, 6, 6);

CURVIX_PIN_SIZE(PF_PixelFloat, 16, 16);
CURVIX_PIN_FIELD(PF_PixelFloat, alpha, 0, 0);
CURVIX_PIN_FIELD(PF_PixelFloat, red, 4, 4);
CURVIX_PIN_FIELD(PF_PixelFloat, green, 8, 8);
CURVIX_PIN_FIELD(PF_PixelFloat, blue, 12, 12);

/* ---- Worlds and sampling ------------------------------------------------ */

/* 64-bit: 4 bytes of padding after reserved0, world_flags, extent_hint and
 * reserved_long1, each followed by a pointer. */
CURVIX_PIN_SIZE(PF_EffectWorld, 120, 84);
/* The 64-bit column shows the rule for every 4-byte field ahead of a pointer: reserved0 ends at 4,
   the pointer needs a multiple of 8, so reserved1 starts at 8. On wasm32 it follows directly at 4. */
CURVIX_PIN_FIELD(PF_EffectWorld, reserved0, 0, 0);
CURVIX_PIN_FIELD(PF_EffectWorld, reserved1, 8, 4);
CURVIX_PIN_FIELD(PF_EffectWorld, world_flags, 16, 8);
CURVIX_PIN_FIELD(PF_EffectWorld, data, 24, 12);
CURVIX_PIN_FIELD(PF_EffectWorld, rowbytes, 32, 16);
CURVIX_PIN_FIELD(PF_EffectWorld, width, 36, 20);
CURVIX_PIN_FIELD(PF_EffectWorld, height, 40, 24);
CURVIX_PIN_FIELD(PF_EffectWorld, extent_hint, 44, 28);
/* extent_hint is 16 bytes: from 44 it ends at 60, which is rounded up to 64 for this pointer. On
   wasm32, 28 + 16 = 44 needs no rounding. */
CURVIX_PIN_FIELD(PF_EffectWorld, platform_ref, 64, 44);
CURVIX_PIN_FIELD(PF_EffectWorld, reserved_long1, 72, 48);
CURVIX_PIN_FIELD(PF_EffectWorld, reserved_long4, 80, 52);
/* A ratio of two 4-byte numbers, so 8 bytes in both columns: 88 + 8 = 96 and 56 + 8 = 64, where
   the next pointer fits without padding. */
CURVIX_PIN_FIELD(PF_EffectWorld, pix_aspect_ratio, 88, 56);
CURVIX_PIN_FIELD(PF_EffectWorld, reserved_long2, 96, 64);
CURVIX_PIN_FIELD(PF_EffectWorld, origin_x, 104, 68);
CURVIX_PIN_FIELD(PF_EffectWorld, origin_y, 108, 72);
CURVIX_PIN_FIELD(PF_EffectWorld, reserved_long3, 112, 76);
/* The last 4 bytes, 116 to 120 and 80 to 84. As 120 is already a multiple of 8, the 64-bit record
   has no padding at its end. */
CURVIX_PIN_FIELD(PF_EffectWorld, dephault, 116, 80);

/* 64-bit: padding after area (before src) and at the end. */
CURVIX_PIN_SIZE(PF_SampPB, 80, 64);
CURVIX_PIN_FIELD(PF_SampPB, x_radius, 0, 0);
CURVIX_PIN_FIELD(PF_SampPB, y_radius, 4, 4);
CURVIX_PIN_FIELD(PF_SampPB, area, 8, 8);
/* The three 4-byte fields before it end at 12. That is already aligned for a 4-byte pointer, but
   an 8-byte one moves on to 16. */
CURVIX_PIN_FIELD(PF_SampPB, src, 16, 12);
CURVIX_PIN_FIELD(PF_SampPB, samp_behave, 24, 16);
CURVIX_PIN_FIELD(PF_SampPB, allow_asynch, 28, 20);
CURVIX_PIN_FIELD(PF_SampPB, motion_blur, 32, 24);
CURVIX_PIN_FIELD(PF_SampPB, comp_mode, 36, 28);
CURVIX_PIN_FIELD(PF_SampPB, mask0, 40, 32);
CURVIX_PIN_FIELD(PF_SampPB, opacity, 48, 36);
/* From here the fields take 24 bytes: 40 + 24 = 64 on wasm32. On 64-bit 52 + 24 = 76, and the
   pointers inside the record round its size up to 80. */
CURVIX_PIN_FIELD(PF_SampPB, reserved, 52, 40);

/* ---- Parameters ---------------------------------------------------------- */

CURVIX_PIN_SIZE(PF_FixedSliderDef, 92, 92);
CURVIX_PIN_FIELD(PF_FixedSliderDef, value, 0, 0);
/* Both texts are 32 bytes wide, so value_desc starts at 4 + 32 = 36 and valid_min at 36 + 32 = 68.
   As 32 is a multiple of 4, the numbers after them need no padding. */
CURVIX_PIN_FIELD(PF_FixedSliderDef, value_str, 4, 4);
CURVIX_PIN_FIELD(PF_FixedSliderDef, value_desc, 36, 36);
CURVIX_PIN_FIELD(PF_FixedSliderDef, valid_min, 68, 68);
CURVIX_PIN_FIELD(PF_FixedSliderDef, valid_max, 72, 72);
CURVIX_PIN_FIELD(PF_FixedSliderDef, slider_min, 76, 76);
CURVIX_PIN_FIELD(PF_FixedSliderDef, slider_max, 80, 80);
CURVIX_PIN_FIELD(PF_FixedSliderDef, dephault, 84, 84);
/* Two 2-byte fields share the last 4 bytes, 88 to 92. Widening either would push the size past 92
   and, on wasm32, the parameter union with it. */
CURVIX_PIN_FIELD(PF_FixedSliderDef, precision, 88, 88);
CURVIX_PIN_FIELD(PF_FixedSliderDef, display_flags, 90, 90);

/* The union of an id and a pointer is a pointer wide. */
CURVIX_PIN_SIZE(PF_PopupDef, 16, 12);
CURVIX_PIN_FIELD(PF_PopupDef, value, 0, 0);
CURVIX_PIN_FIELD(PF_PopupDef, num_choices, 4, 4);
/* The default is only 2 bytes wide although value has 4; together with num_choices it fills the
   gap up to 8, so the union is aligned for either pointer width. */
CURVIX_PIN_FIELD(PF_PopupDef, dephault, 6, 6);
CURVIX_PIN_FIELD(PF_PopupDef, u, 8, 8);

CURVIX_PIN_SIZE(PF_CheckBoxDef, 16, 12);
CURVIX_PIN_FIELD(PF_CheckBoxDef, value, 0, 0);
/* One byte for the default, one reserved and two more reserved bring the offset from 4 to 8. The
   reserved fields hold the place that the compiler would otherwise fill with padding. */
CURVIX_PIN_FIELD(PF_CheckBoxDef, dephault, 4, 4);
CURVIX_PIN_FIELD(PF_CheckBoxDef, reserved, 5, 5);
CURVIX_PIN_FIELD(PF_CheckBoxDef, reserved1, 6, 6);
CURVIX_PIN_FIELD(PF_CheckBoxDef, u, 8, 8);

CURVIX_PIN_SIZE(PF_PointDef, 20, 20);
CURVIX_PIN_FIELD(PF_PointDef, x_value, 0, 0);
CURVIX_PIN_FIELD(PF_PointDef, y_value, 4, 4);
CURVIX_PIN_FIELD(PF_PointDef, reserved, 8, 8);
/* A single byte behind three reserved ones (8 to 11), so it is the last byte of its 4-byte group
   and x_dephault follows at 12. */
CURVIX_PIN_FIELD(PF_PointDef, restrict_bounds, 11, 11);
CURVIX_PIN_FIELD(PF_PointDef, x_dephault, 12, 12);
CURVIX_PIN_FIELD(PF_PointDef, y_dephault, 16, 16);

/* As wide as its widest member: the layer (120, 84) on 64-bit, the fixed
 * slider (92) on wasm32. */
CURVIX_PIN_SIZE(PF_ParamDefUnion, 120, 92);

CURVIX_PIN_SIZE(PF_ParamDef, 176, 148);
CURVIX_PIN_FIELD(PF_ParamDef, uu, 0, 0);
CURVIX_PIN_FIELD(PF_ParamDef, ui_flags, 4, 4);
CURVIX_PIN_FIELD(PF_ParamDef, ui_width, 8, 8);
CURVIX_PIN_FIELD(PF_ParamDef, ui_height, 10, 10);
CURVIX_PIN_FIELD(PF_ParamDef, param_type, 12, 12);
/* The name takes 32 bytes, 16 to 48, including its terminator; CopyParamName is written for
   exactly this width. */
CURVIX_PIN_FIELD(PF_ParamDef, name, 16, 16);
CURVIX_PIN_FIELD(PF_ParamDef, flags, 48, 48);
CURVIX_PIN_FIELD(PF_ParamDef, unused, 52, 52);
/* The fields before the union contain no pointer, so it starts at 56 in both columns, and 56 is a
   multiple of 8. The record's size follows from the union's: 56 + 120 = 176 and 56 + 92 = 148. */
CURVIX_PIN_FIELD(PF_ParamDef, u, 56, 56);

/* ---- Callback tables: one pointer a slot --------------------------------- */

CURVIX_PIN_SIZE(PF_InteractCallbacks, 104, 52);
/* With pointers only, slot n sits at 8n or 4n. A slot inserted here would shift each later one,
   and the host's checkin function would be called as something else. */
CURVIX_PIN_FIELD(PF_InteractCallbacks, checkout_param, 0, 0);
CURVIX_PIN_FIELD(PF_InteractCallbacks, checkin_param, 8, 4);
CURVIX_PIN_FIELD(PF_InteractCallbacks, add_param, 16, 8);
CURVIX_PIN_FIELD(PF_InteractCallbacks, abort, 24, 12);
CURVIX_PIN_FIELD(PF_InteractCallbacks, progress, 32, 16);
/* The five named functions end at 40 or 20, and the rest is reserved: 64 bytes or 32, room for
   eight pointers. It must stay, because PF_InData embeds this table and continues right after it. */
CURVIX_PIN_FIELD(PF_InteractCallbacks, reserved, 40, 20);

/* 19 functions, then one A_long: 64-bit pads it to 160. */
CURVIX_PIN_SIZE(PF_ANSICallbacks, 160, 80);
/* The slot number gives the offset here too: sprintf is slot 15, so 15 * 8 = 120 and 15 * 4 = 60.
   The order is not by kind: asin and acos come after strcpy, away from the other trigonometry. */
CURVIX_PIN_FIELD(PF_ANSICallbacks, atan, 0, 0);
CURVIX_PIN_FIELD(PF_ANSICallbacks, atan2, 8, 4);
CURVIX_PIN_FIELD(PF_ANSICallbacks, ceil, 16, 8);
CURVIX_PIN_FIELD(PF_ANSICallbacks, cos, 24, 12);
CURVIX_PIN_FIELD(PF_ANSICallbacks, exp, 32, 16);
CURVIX_PIN_FIELD(PF_ANSICallbacks, fabs, 40, 20);
CURVIX_PIN_FIELD(PF_ANSICallbacks, floor, 48, 24);
CURVIX_PIN_FIELD(PF_ANSICallbacks, fmod, 56, 28);
CURVIX_PIN_FIELD(PF_ANSICallbacks, hypot, 64, 32);
CURVIX_PIN_FIELD(PF_ANSICallbacks, log, 72, 36);
CURVIX_PIN_FIELD(PF_ANSICallbacks, log10, 80, 40);
CURVIX_PIN_FIELD(PF_ANSICallbacks, pow, 88, 44);
CURVIX_PIN_FIELD(PF_ANSICallbacks, sin, 96, 48);
CURVIX_PIN_FIELD(PF_ANSICallbacks, sqrt, 104, 52);
CURVIX_PIN_FIELD(PF_ANSICallbacks, tan, 112, 56);
CURVIX_PIN_FIELD(PF_ANSICallbacks, sprintf, 120, 60);
CURVIX_PIN_FIELD(PF_ANSICallbacks, strcpy, 128, 64);
CURVIX_PIN_FIELD(PF_ANSICallbacks, asin, 136, 68);
CURVIX_PIN_FIELD(PF_ANSICallbacks, acos, 144, 72);
CURVIX_PIN_FIELD(PF_ANSICallbacks, reserved, 152, 76);

/* 26 slots, the ANSI table (160, 80) at slot 26, then 8 colour slots and 16
 * more. */
CURVIX_PIN_SIZE(PF_UtilCallbacks, 552, 276);
CURVIX_PIN_FIELD(PF_UtilCallbacks, begin_sampling, 0, 0);
CURVIX_PIN_FIELD(PF_UtilCallbacks, subpixel_sample, 8, 4);
CURVIX_PIN_FIELD(PF_UtilCallbacks, area_sample, 16, 8);
CURVIX_PIN_FIELD(PF_UtilCallbacks, get_batch_func, 24, 12);
CURVIX_PIN_FIELD(PF_UtilCallbacks, end_sampling, 32, 16);
CURVIX_PIN_FIELD(PF_UtilCallbacks, composite_rect, 40, 20);
CURVIX_PIN_FIELD(PF_UtilCallbacks, blend, 48, 24);
CURVIX_PIN_FIELD(PF_UtilCallbacks, convolve, 56, 28);
CURVIX_PIN_FIELD(PF_UtilCallbacks, copy, 64, 32);
CURVIX_PIN_FIELD(PF_UtilCallbacks, fill, 72, 36);
CURVIX_PIN_FIELD(PF_UtilCallbacks, gaussian_kernel, 80, 40);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate, 88, 44);
CURVIX_PIN_FIELD(PF_UtilCallbacks, premultiply, 96, 48);
CURVIX_PIN_FIELD(PF_UtilCallbacks, premultiply_color, 104, 52);
CURVIX_PIN_FIELD(PF_UtilCallbacks, new_world, 112, 56);
CURVIX_PIN_FIELD(PF_UtilCallbacks, dispose_world, 120, 60);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_origin, 128, 64);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_lut, 136, 68);
CURVIX_PIN_FIELD(PF_UtilCallbacks, transfer_rect, 144, 72);
CURVIX_PIN_FIELD(PF_UtilCallbacks, transform_world, 152, 76);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_new_handle, 160, 80);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_lock_handle, 168, 84);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_unlock_handle, 176, 88);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_dispose_handle, 184, 92);
CURVIX_PIN_FIELD(PF_UtilCallbacks, get_callback_addr, 192, 96);
CURVIX_PIN_FIELD(PF_UtilCallbacks, app, 200, 100);
/* The table is embedded, not pointed to, so it advances the offsets by its full size: 208 + 160 =
   368 and 104 + 80 = 184. A change in PF_ANSICallbacks therefore moves every later field of this
   record. */
CURVIX_PIN_FIELD(PF_UtilCallbacks, ansi, 208, 104);
/* Eight pointers, embedded like the table before them: 368 + 64 = 432 and 184 + 32 = 216 for the
   slot after. */
CURVIX_PIN_FIELD(PF_UtilCallbacks, colorCB, 368, 184);
CURVIX_PIN_FIELD(PF_UtilCallbacks, get_platform_data, 432, 216);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_get_handle_size, 440, 220);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_origin_non_clip_src, 448, 224);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_generic, 456, 228);
CURVIX_PIN_FIELD(PF_UtilCallbacks, host_resize_handle, 464, 232);
/* The 16-bit functions have slots of their own, far from their 8-bit namesakes: subpixel_sample is
   at 8, this one at 472. Grouping them by topic would break the offsets. */
CURVIX_PIN_FIELD(PF_UtilCallbacks, subpixel_sample16, 472, 236);
CURVIX_PIN_FIELD(PF_UtilCallbacks, area_sample16, 480, 240);
CURVIX_PIN_FIELD(PF_UtilCallbacks, fill16, 488, 244);
CURVIX_PIN_FIELD(PF_UtilCallbacks, premultiply_color16, 496, 248);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate16, 504, 252);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_origin16, 512, 256);
CURVIX_PIN_FIELD(PF_UtilCallbacks, iterate_origin_non_clip_src16, 520, 260);
CURVIX_PIN_FIELD(PF_UtilCallbacks, get_pixel_data8, 528, 264);
CURVIX_PIN_FIELD(PF_UtilCallbacks, get_pixel_data16, 536, 268);
CURVIX_PIN_FIELD(PF_UtilCallbacks, reserved, 544, 272);

CURVIX_PIN_SIZE(SPBasicSuite, 56, 28);
/* SuiteCache calls the host through the first two slots, to acquire and to release. If they were
   swapped, each acquisition would run the host's release function. */
CURVIX_PIN_FIELD(SPBasicSuite, AcquireSuite, 0, 0);
CURVIX_PIN_FIELD(SPBasicSuite, ReleaseSuite, 8, 4);
CURVIX_PIN_FIELD(SPBasicSuite, IsEqual, 16, 8);
CURVIX_PIN_FIELD(SPBasicSuite, AllocateBlock, 24, 12);
CURVIX_PIN_FIELD(SPBasicSuite, FreeBlock, 32, 16);
CURVIX_PIN_FIELD(SPBasicSuite, ReallocateBlock, 40, 20);
CURVIX_PIN_FIELD(SPBasicSuite, Undefined, 48, 24);

/* ---- Frame information and the effect's answers -------------------------- */

/* The interaction table (104, 52) first; on 64-bit, padding after src_snd,
 * before a pointer, and at the end. */
CURVIX_PIN_SIZE(PF_InData, 320, 236);
CURVIX_PIN_FIELD(PF_InData, inter, 0, 0);
CURVIX_PIN_FIELD(PF_InData, utils, 104, 52);
CURVIX_PIN_FIELD(PF_InData, effect_ref, 112, 56);
/* From here to in_flags no pointer occurs, so the two columns keep a constant distance of 60: 120
   against 60, 236 against 176. A line that departs from it is miscounted. */
CURVIX_PIN_FIELD(PF_InData, quality, 120, 60);
CURVIX_PIN_FIELD(PF_InData, version, 124, 64);
CURVIX_PIN_FIELD(PF_InData, serial_num, 128, 68);
CURVIX_PIN_FIELD(PF_InData, appl_id, 132, 72);
CURVIX_PIN_FIELD(PF_InData, num_params, 136, 76);
CURVIX_PIN_FIELD(PF_InData, reserved, 140, 80);
CURVIX_PIN_FIELD(PF_InData, what_cpu, 144, 84);
CURVIX_PIN_FIELD(PF_InData, what_fpu, 148, 88);
CURVIX_PIN_FIELD(PF_InData, current_time, 152, 92);
CURVIX_PIN_FIELD(PF_InData, time_step, 156, 96);
CURVIX_PIN_FIELD(PF_InData, total_time, 160, 100);
CURVIX_PIN_FIELD(PF_InData, local_time_step, 164, 104);
CURVIX_PIN_FIELD(PF_InData, time_scale, 168, 108);
CURVIX_PIN_FIELD(PF_InData, field, 172, 112);
CURVIX_PIN_FIELD(PF_InData, shutter_angle, 176, 116);
CURVIX_PIN_FIELD(PF_InData, width, 180, 120);
CURVIX_PIN_FIELD(PF_InData, height, 184, 124);
CURVIX_PIN_FIELD(PF_InData, extent_hint, 188, 128);
CURVIX_PIN_FIELD(PF_InData, output_origin_x, 204, 144);
CURVIX_PIN_FIELD(PF_InData, output_origin_y, 208, 148);
CURVIX_PIN_FIELD(PF_InData, downsample_x, 212, 152);
CURVIX_PIN_FIELD(PF_InData, downsample_y, 220, 160);
CURVIX_PIN_FIELD(PF_InData, pixel_aspect_ratio, 228, 168);
CURVIX_PIN_FIELD(PF_InData, in_flags, 236, 176);
/* in_flags ends at 240, a multiple of 8, so this pointer follows without padding. One more 4-byte
   field above would not just shift it by 4 but open a gap and move it to 248. */
CURVIX_PIN_FIELD(PF_InData, global_data, 240, 180);
CURVIX_PIN_FIELD(PF_InData, sequence_data, 248, 184);
CURVIX_PIN_FIELD(PF_InData, frame_data, 256, 188);
CURVIX_PIN_FIELD(PF_InData, start_sampL, 264, 192);
CURVIX_PIN_FIELD(PF_InData, dur_sampL, 268, 196);
CURVIX_PIN_FIELD(PF_InData, total_sampL, 272, 200);
CURVIX_PIN_FIELD(PF_InData, src_snd, 276, 204);
/* src_snd takes 16 bytes: 204 + 16 = 220 on wasm32, while on 64-bit 276 + 16 = 292 is rounded up
   to 296. */
CURVIX_PIN_FIELD(PF_InData, pica_basicP, 296, 220);
CURVIX_PIN_FIELD(PF_InData, pre_effect_source_origin_x, 304, 224);
CURVIX_PIN_FIELD(PF_InData, pre_effect_source_origin_y, 308, 228);
CURVIX_PIN_FIELD(PF_InData, shutter_phase, 312, 232);

/* 64-bit: padding after name and num_params, each before a pointer. */
CURVIX_PIN_SIZE(PF_OutData, 384, 360);
CURVIX_PIN_FIELD(PF_OutData, my_version, 0, 0);
CURVIX_PIN_FIELD(PF_OutData, name, 4, 4);
/* my_version and the 32-byte name end at 36; the 8-byte pointer moves on to 40. */
CURVIX_PIN_FIELD(PF_OutData, global_data, 40, 36);
CURVIX_PIN_FIELD(PF_OutData, num_params, 48, 40);
CURVIX_PIN_FIELD(PF_OutData, sequence_data, 56, 44);
CURVIX_PIN_FIELD(PF_OutData, flat_sdata_size, 64, 48);
/* flat_sdata_size is 4 bytes, ending at 68 on 64-bit, so this pointer too is moved up, to 72. On
   wasm32 it follows at once, 48 + 4 = 52. */
CURVIX_PIN_FIELD(PF_OutData, frame_data, 72, 52);
CURVIX_PIN_FIELD(PF_OutData, width, 80, 56);
CURVIX_PIN_FIELD(PF_OutData, height, 84, 60);
CURVIX_PIN_FIELD(PF_OutData, origin, 88, 64);
CURVIX_PIN_FIELD(PF_OutData, out_flags, 96, 72);
CURVIX_PIN_FIELD(PF_OutData, return_msg, 100, 76);
/* The message before it is 256 bytes long: 100 + 256 = 356 and 76 + 256 = 332. The effect writes
   into that buffer in place, so its length is part of the layout. */
CURVIX_PIN_FIELD(PF_OutData, start_sampL, 356, 332);
CURVIX_PIN_FIELD(PF_OutData, dur_sampL, 360, 336);
CURVIX_PIN_FIELD(PF_OutData, dest_snd, 364, 340);
CURVIX_PIN_FIELD(PF_OutData, out_flags2, 380, 356);

/* ---- Suites -------------------------------------------------------------- */

CURVIX_PIN_SIZE(PF_WorldSuite2, 24, 12);
/* Suite tables reach the effect as untyped pointers; a declaration that differs from the host's
   table would compile and then call through the wrong slot. */
CURVIX_PIN_FIELD(PF_WorldSuite2, PF_NewWorld, 0, 0);
CURVIX_PIN_FIELD(PF_WorldSuite2, PF_DisposeWorld, 8, 4);
CURVIX_PIN_FIELD(PF_WorldSuite2, PF_GetPixelFormat, 16, 8);

CURVIX_PIN_SIZE(PF_Iterate8Suite1, 40, 20);
CURVIX_PIN_FIELD(PF_Iterate8Suite1, iterate, 0, 0);
CURVIX_PIN_FIELD(PF_Iterate8Suite1, iterate_origin, 8, 4);
CURVIX_PIN_FIELD(PF_Iterate8Suite1, iterate_lut, 16, 8);
CURVIX_PIN_FIELD(PF_Iterate8Suite1, iterate_origin_non_clip_src, 24, 12);
CURVIX_PIN_FIELD(PF_Iterate8Suite1, iterate_generic, 32, 16);

CURVIX_PIN_SIZE(PF_iterate16Suite1, 24, 12);
/* This table and the float one have no iterate_lut, so iterate_origin_non_clip_src is slot 2, at
   16 or 8, while the 8-bit table has it in slot 3, at 24 or 12. A pointer to one kind must not be
   cast to the other. */
CURVIX_PIN_FIELD(PF_iterate16Suite1, iterate, 0, 0);
CURVIX_PIN_FIELD(PF_iterate16Suite1, iterate_origin, 8, 4);
CURVIX_PIN_FIELD(PF_iterate16Suite1, iterate_origin_non_clip_src, 16, 8);

CURVIX_PIN_SIZE(PF_iterateFloatSuite1, 24, 12);
CURVIX_PIN_FIELD(PF_iterateFloatSuite1, iterate, 0, 0);
CURVIX_PIN_FIELD(PF_iterateFloatSuite1, iterate_origin, 8, 4);
CURVIX_PIN_FIELD(PF_iterateFloatSuite1, iterate_origin_non_clip_src, 16, 8);

#undef CURVIX_PIN_FIELD
#undef CURVIX_PIN_SIZE
#undef CURVIX_LAYOUT_ASSERT
#undef CURVIX_LAYOUT

#endif /* CURVIX_HOST_EFFECT_API_LAYOUT_H */
