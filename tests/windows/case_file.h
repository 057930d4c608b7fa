/*
 * case_file.h - the file of whole-analysis cases that the native build writes and the
 * Windows hosts replay against torvex.dll.
 *
 * Little-endian, both sides x86. A header (magic, record count, record size) is followed by
 * fixed-size records. Every block is kept as raw 32-bit words, so no value passes through a
 * floating-point register on the way: a NaN keeps its payload and a sentinel its bits.
 *
 * Each block carries a guard of TVX_GUARD words after the part a host reserves, filled like
 * the rest of the block, so a write past the end shows up as a difference too.
 */
#ifndef TORVEX_TESTS_WINDOWS_CASE_FILE_H
#define TORVEX_TESTS_WINDOWS_CASE_FILE_H

#include <stdint.h>

#define TVX_MAGIC "TVXCASE1"
#define TVX_GUARD 16
#define TVX_ICTL_WORDS (130 + TVX_GUARD)
#define TVX_RES_WORDS (240 + TVX_GUARD)
#define TVX_DAT_WORDS (2000 + TVX_GUARD)
#define TVX_NAME_SIZE 64

typedef struct tvx_header {
    char magic[8];
    uint32_t count;       /* records that follow */
    uint32_t record_size; /* sizeof(tvx_case) */
} tvx_header;

typedef struct tvx_case {
    char name[TVX_NAME_SIZE];          /* NUL-terminated */
    uint32_t ictl_in[TVX_ICTL_WORDS];  /* ICTL as the host hands it over */
    uint32_t res_in[TVX_RES_WORDS];    /* RES prefilled with sentinels */
    uint32_t dat[TVX_DAT_WORDS];       /* DAT, never written by the call */
    uint32_t ictl_out[TVX_ICTL_WORDS]; /* ICTL after the native call */
    uint32_t res_out[TVX_RES_WORDS];   /* RES after the native call */
} tvx_case;

#endif
