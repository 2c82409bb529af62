/*
 * The host's effect interface, as this effect and the reference host use it.
 *
 * Plain C records with the host's own names, so that both sides of the module
 * boundary agree on every layout. Only what the effect touches is spelt out;
 * the host's other services are present as opaque slots so that the tables
 * keep a realistic shape without anyone relying on them.
 *
 * Integer widths are fixed: the module is built for 64-bit Windows (LLP64)
 * and for 64-bit Linux (LP64), so `long` is never used. Every record's size
 * and field offsets are checked against the host's at the end of this file
 * (effect_api_layout.h).
 */
#ifndef CURVIX_HOST_EFFECT_API_H
#define CURVIX_HOST_EFFECT_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalars ------------------------------------------------------------ */

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef uint8_t A_u_char;
typedef uint8_t PF_Boolean;

typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamValue;
typedef int32_t PF_Quality;
typedef void *PF_ProgPtr; /* the host's opaque effect reference */

/* 16.16 fixed point: 65536 is one pixel (or one slider unit). */
typedef int32_t PF_Fixed;

/* A fraction, num over den; half resolution is 1/2. The signs differ: a negative value stored in
   den would read as a huge positive one. */
typedef struct PF_RationalScale {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct PF_Point {
    A_long h;
    A_long v;
} PF_Point;

typedef struct PF_Rect {
    A_long left;
    A_long top;
    A_long right;
    A_long bottom;
} PF_Rect;

typedef PF_Rect PF_LRect;

/* ---- Error codes -------------------------------------------------------- */

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    /* Frame set-up answers with this code when a record, a parameter pointer or the square root it
       needs is null. */
    PF_Err_BAD_CALLBACK_PARAM = 516
};

/* ---- Command selectors -------------------------------------------------- */

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    /* Holds the number 2, so that the selectors after it keep the values the host sends. */
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    /* Comes before the render it sizes: the answer goes into PF_OutData's width, height and
       origin, and the output buffer follows from it. */
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12
};

/* ---- Quality, flags ----------------------------------------------------- */

enum { PF_Quality_LO = 0, PF_Quality_HI = 1 };

/* Bits for PF_OutData's out_flags, combined with bitwise or; all three together are 0x02000240.
   I_EXPAND_BUFFER goes with a frame set-up that may ask for a buffer larger than the layer. */
enum {
    PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
    PF_OutFlag_I_EXPAND_BUFFER = 1 << 9,
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25
};

/* Belongs in out_flags2, whose bits are numbered separately from those of out_flags. An effect
   that sets it can be rendering on several threads at once, so state shared between renders must
   not be changed without synchronisation. */
enum { PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27 };

/* DEEP tells 16-bit worlds from 8-bit ones, but neither bit marks a float world. The pixel format
   has to be asked for where float is possible. */
enum { PF_WorldFlag_DEEP = 1 << 0, PF_WorldFlag_WRITEABLE = 1 << 1 };

/* ---- Pixel formats: four characters, the first in the lowest byte -------- */

typedef int32_t PF_PixelFormat;

enum {
    /* In little-endian memory the value is the bytes 61 72 67 62, which read a, r, g, b. Writing
       the characters in reading order as a hex number would give a different tag. */
    PF_PixelFormat_ARGB32 = 0x62677261,  /* "argb" */
    PF_PixelFormat_ARGB64 = 0x36316561,  /* "ae16" */
    PF_PixelFormat_ARGB128 = 0x32336561, /* "ae32" */
    PF_PixelFormat_INVALID = 0x66646162  /* "badf" */
};

/* ---- Pixels: alpha first ------------------------------------------------ */

typedef struct PF_Pixel {
    A_u_char alpha;
    A_u_char red;
    A_u_char green;
    A_u_char blue;
} PF_Pixel;

/* Eight bytes per pixel. Full intensity is 32768, not 65535, so half is 16384, and the type can
   hold values above the legal maximum. */
typedef struct PF_Pixel16 {
    A_u_short alpha;
    A_u_short red;
    A_u_short green;
    A_u_short blue;
} PF_Pixel16;

/* Sixteen bytes per pixel. Full intensity is 1.0, but channels may lie below 0 or above 1, so code
   must not assume that range. */
typedef struct PF_PixelFloat {
    float alpha;
    float red;
    float green;
    float blue;
} PF_PixelFloat;

typedef PF_Pixel PF_Pixel8;

/* The largest 16-bit channel value: deep worlds run 0 ... 32768. */
enum { PF_MAX_CHAN16 = 32768 };

/* ---- Worlds ------------------------------------------------------------- */

typedef struct PF_EffectWorld {
    A_long reserved0;
    void *reserved1;
    A_long world_flags; /* bit 0: 16 bits per channel */
    /* Untyped because the pixel struct depends on the world's depth; casting to the wrong one
       misreads every channel. */
    void *data;         /* first pixel of the first row */
    /* Rows can be padded, so step by this and not by width times pixel size. An 8-bit row of 100
       pixels holds 400 bytes of pixels, yet the next row may start later than that. */
    A_long rowbytes;    /* bytes from one row to the next */
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    void *platform_ref;
    A_long reserved_long1;
    void *reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void *reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
} PF_EffectWorld;

/* The same record under a second name, so a layer parameter's u.ld can be used wherever a world is
   expected. */
typedef PF_EffectWorld PF_LayerDef;

/* ---- Area sampling ------------------------------------------------------ */

typedef struct PF_SampPB {
    /* A radius is half a side: 32768 (half a pixel) in both directions gives a box of 1 x 1 pixel,
       whose area is 65536. */
    PF_Fixed x_radius; /* half the box width, 16.16 */
    PF_Fixed y_radius; /* half the box height, 16.16 */
    /* Has to be kept in step with the two radii. It runs out of range long before they do: a box
       of 181 x 181 pixels (32761) still fits in 16.16, while one of 182 x 182 (33124) does not. */
    PF_Fixed area;     /* the full box area, 16.16 */
    PF_EffectWorld *src;
    A_long samp_behave;
    A_long allow_asynch;
    A_long motion_blur;
    A_long comp_mode;
    PF_Pixel8 *mask0;
    PF_Fixed opacity;
    A_long reserved[6];
} PF_SampPB;

/* ---- Parameters --------------------------------------------------------- */

enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7
};

/* Both lengths leave out the terminating zero: the name field has 32 bytes and return_msg has 256. */
enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

typedef struct PF_FixedSliderDef {
    /* Slider units in 16.16, so 200 units are stored as 13107200. The record itself does not hold
       the value within valid_min and valid_max; a reader must cope with any 32-bit number. */
    PF_Fixed value;
    char value_str[32];
    char value_desc[32];
    PF_Fixed valid_min;
    PF_Fixed valid_max;
    PF_Fixed slider_min;
    PF_Fixed slider_max;
    PF_Fixed dephault;
    A_short precision;
    A_short display_flags;
} PF_FixedSliderDef;

typedef struct PF_PopupDef {
    /* Choices count from 1, so 0 selects no entry. */
    PF_ParamValue value;
    /* Must agree with the number of entries in namesptr: "A|B|C" goes with 3. */
    A_short num_choices;
    A_short dephault;
    /* The two members share storage, so only the one last written is meaningful. Writing id
       replaces just four of the pointer's eight bytes. */
    union {
        A_long id;
        const char *namesptr; /* entries separated by '|' */
    } u;
} PF_PopupDef;

typedef struct PF_CheckBoxDef {
    PF_ParamValue value;
    PF_Boolean dephault;
    char reserved;
    A_short reserved1;
    union {
        A_long id;
        const char *nameptr; /* the label beside the box */
    } u;
} PF_CheckBoxDef;

/* Value and default use different units. A default of 50 percent is stored as 3276800; on a layer
   400 pixels wide it means x = 200, which as a value is 13107200. */
typedef struct PF_PointDef {
    PF_Fixed x_value; /* layer pixels, 16.16 */
    PF_Fixed y_value;
    char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault; /* percent of the layer's width, 16.16 */
    PF_Fixed y_dephault; /* percent of the layer's height, 16.16 */
} PF_PointDef;

/* The enclosing record's param_type says which member is valid. The layer record is the largest,
   at 120 bytes on 64-bit targets, so it sets the size of every parameter definition. */
typedef union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_FixedSliderDef fd;
    PF_PopupDef pd;
    PF_CheckBoxDef bd;
    PF_PointDef td;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
    union {
        A_long id;
        A_long change_flag;
    } uu;
    A_long ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    char name[32];
    A_long flags;
    A_long unused;
    PF_ParamDefUnion u;
} PF_ParamDef;

/* An array of pointers, not of records. Frame set-up checks each of the NumParams entries for null
   before reading any of them. */
typedef PF_ParamDef **PF_ParamList;

/* ---- Callbacks ---------------------------------------------------------- */

typedef struct PF_InteractCallbacks {
    /* Fills in the caller's param for the given time. Each successful checkout needs one
       checkin_param on the same record, on error paths too; the fuzz harness fails a command that
       leaves one out. */
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef *param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef *param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef *def);
    /* A non-zero result means the render should stop, and it should be returned to the host as the
       command's result. */
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    void *reserved[8];
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
    double (*atan)(double);
    double (*atan2)(double y, double x);
    double (*ceil)(double);
    double (*cos)(double);
    double (*exp)(double);
    double (*fabs)(double);
    double (*floor)(double);
    double (*fmod)(double x, double y);
    double (*hypot)(double x, double y);
    double (*log)(double);
    double (*log10)(double);
    double (*pow)(double x, double y);
    double (*sin)(double);
    /* Has the signature of SqrtFunction, so frame set-up passes it straight to ComputeBendGeometry
       after checking it for null. */
    double (*sqrt)(double);
    double (*tan)(double);
    int (*sprintf)(char *buffer, const char *format, ...);
    char *(*strcpy)(char *dest, const char *src);
    double (*asin)(double);
    double (*acos)(double);
    A_long reserved[1];
} PF_ANSICallbacks;

/* The sampling position is in source pixels, 16.16, and the result is one averaged pixel. The
   16-bit variant below differs only in its output type, and there is no float counterpart, so
   float worlds need filtering of their own. */
typedef PF_Err (*PF_AreaSampleFunc)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                    const PF_SampPB *params, PF_Pixel *dst_pixel);
typedef PF_Err (*PF_AreaSample16Func)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                      const PF_SampPB *params, PF_Pixel16 *dst_pixel);

/* Callers reach a service by its offset, so the untyped slots must stay in place and in order.
   Removing one ahead of area_sample, the third pointer, would make a call through it land in a
   different service. */
typedef struct PF_UtilCallbacks {
    void *begin_sampling;
    void *subpixel_sample;
    PF_AreaSampleFunc area_sample;
    void *get_batch_func;
    void *end_sampling;
    void *composite_rect;
    void *blend;
    void *convolve;
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r,
                   PF_Rect *dst_r);
    void *fill;
    void *gaussian_kernel;
    void *iterate;
    void *premultiply;
    void *premultiply_color;
    void *new_world;
    void *dispose_world;
    void *iterate_origin;
    void *iterate_lut;
    void *transfer_rect;
    void *transform_world;
    void *host_new_handle;
    void *host_lock_handle;
    void *host_unlock_handle;
    void *host_dispose_handle;
    void *get_callback_addr;
    void *app;
    /* Embedded by value, not pointed to: once utils is known to be non-null the table exists, and
       only its individual functions can still be null. */
    PF_ANSICallbacks ansi;
    void *colorCB[8];
    void *get_platform_data;
    void *host_get_handle_size;
    void *iterate_origin_non_clip_src;
    void *iterate_generic;
    void *host_resize_handle;
    void *subpixel_sample16;
    PF_AreaSample16Func area_sample16;
    void *fill16;
    void *premultiply_color16;
    void *iterate16;
    void *iterate_origin16;
    void *iterate_origin_non_clip_src16;
    void *get_pixel_data8;
    void *get_pixel_data16;
    void *reserved[1];
} PF_UtilCallbacks;

/* ---- The basic suite: suites by name and version ------------------------ */

typedef int32_t SPErr;

typedef struct SPBasicSuite {
    /* Each successful acquire needs one ReleaseSuite with the same name and version, also when the
       work in between fails. The fuzz harness counts suites still held after every command. */
    SPErr (*AcquireSuite)(const char *name, int32_t version, const void **suite);
    SPErr (*ReleaseSuite)(const char *name, int32_t version);
    int32_t (*IsEqual)(const char *token1, const char *token2);
    SPErr (*AllocateBlock)(size_t size, void **block);
    SPErr (*FreeBlock)(void *block);
    SPErr (*ReallocateBlock)(void *block, size_t newSize, void **newblock);
    SPErr (*Undefined)(void);
} SPBasicSuite;

/* ---- Frame information and the effect's answers ------------------------- */

typedef struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks *utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    A_u_long version;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    /* Times are counted in units of 1 / time_scale seconds: 50 at a scale of 25 is second 2.
       checkout_param takes its time, step and scale in the same units. */
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    A_long field;
    PF_Fixed shutter_angle;
    /* Frame set-up does not size the bend from these two; it reads the width and height of the
       input layer's own world, which are in pixels of the current render. */
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    /* Each axis has its own ratio, so the two can differ. WorkingScale turns them into factors and
       counts an impossible ratio as 1. */
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    /* Width of a pixel over its height. It affects only the horizontal working scale: at 2/1 and
       full resolution, 100 pixels span 200 working units. */
    PF_RationalScale pixel_aspect_ratio;
    A_long in_flags;
    void *global_data;
    void *sequence_data;
    void *frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    A_long src_snd[4];
    SPBasicSuite *pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
    A_u_long my_version;
    char name[32];
    void *global_data;
    A_long num_params;
    void *sequence_data;
    A_long flat_sdata_size;
    void *frame_data;
    /* Frame set-up leaves size and origin untouched when nothing bends, so the values already
       there stand. For a box from -20 to 100 across, the lower bound becomes -21 and the upper
       100, giving width 121 and origin 21. */
    A_long width;
    A_long height;
    PF_Point origin;
    A_long out_flags;
    char return_msg[256];
    A_long start_sampL;
    A_long dur_sampL;
    A_long dest_snd[4];
    A_long out_flags2;
} PF_OutData;

/* ---- Suites ------------------------------------------------------------- */

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2

typedef struct PF_WorldSuite2 {
    /* A world made here is the caller's to give back through PF_DisposeWorld, on failure paths as
       well. */
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                          PF_PixelFormat pixel_format, PF_EffectWorld *world);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld *world);
    /* Tells all three depths apart, including float, which world_flags cannot do. */
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld *world, PF_PixelFormat *pixel_format);
} PF_WorldSuite2;

/* Suites are looked up by these exact strings. The capital letter in the 8-bit name and the small
   one in the other two are part of the names and must not be evened out. */
#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateSuiteVersion1 1

/* Called once per pixel, possibly from several threads at the same time. Whatever refcon points to
   is shared by all those calls, so treat it as read-only or synchronise the writes. */
typedef PF_Err (*PF_IteratePixel8Func)(void *refcon, A_long x, A_long y, PF_Pixel *in,
                                       PF_Pixel *out);
typedef PF_Err (*PF_IteratePixel16Func)(void *refcon, A_long x, A_long y, PF_Pixel16 *in,
                                        PF_Pixel16 *out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void *refcon, A_long x, A_long y, PF_PixelFloat *in,
                                           PF_PixelFloat *out);

typedef struct PF_Iterate8Suite1 {
    PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld *dst);
    void *iterate_origin;
    void *iterate_lut;
    void *iterate_origin_non_clip_src;
    void *iterate_generic;
} PF_Iterate8Suite1;

/* Only the first slot matches the 8-bit table. Without iterate_lut, iterate_origin_non_clip_src is
   the third slot here and the fourth there, so one table must not be read through the other's
   type. */
typedef struct PF_iterate16Suite1 {
    PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld *dst);
    void *iterate_origin;
    void *iterate_origin_non_clip_src;
} PF_iterate16Suite1;

typedef struct PF_iterateFloatSuite1 {
    PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld *dst);
    void *iterate_origin;
    void *iterate_origin_non_clip_src;
} PF_iterateFloatSuite1;

/* ---- The module's exports ----------------------------------------------- */

typedef PF_Err (*PF_MainEntryFunc)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                                   PF_ParamDef *params[], PF_LayerDef *output, void *extra);

/* Opaque to the module, which hands it back unchanged as the first argument of the registration
   callback. */
typedef void *PF_PluginDataPtr;

typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const char *inNameZ,
                                   const char *inMatchNameZ, const char *inCategoryZ,
                                   const char *inEntryPointNameZ, A_long inType,
                                   A_long inAPIVersionMajor, A_long inAPIVersionMinor,
                                   A_long inReservedInfo, const char *inSupportURLZ);

/* The host calls this export so that the module can describe itself: the module answers by calling
   inCallback with its names, entry point and API version, and returns the resulting error. */
typedef PF_Err (*PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                          SPBasicSuite *inBasicSuite, const char *inHostName,
                                          const char *inHostVersion);

#ifdef __cplusplus
} /* extern "C" */
#endif

#include "host/effect_api_layout.h"

#endif /* CURVIX_HOST_EFFECT_API_H */
