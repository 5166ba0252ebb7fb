# Compiles the third-party libraries that the conversion module needs straight from their
# unpacked Debian sources, without their own build systems: only the parts the module uses
# (zlib, ICU's common library and its charset detector, librevenge with its stream library,
# libmspub). Called by build.sh, which unpacks the sources and chooses the compiler.
#
#   make -f libs.mk SRC=dir OUT=dir CC=... CXX=... AR=... FLAGS='...' [wasm | native]
#
# SRC holds zlib/, icu/, librevenge/, libmspub/; OUT receives lib/*.a and include/.

SRC ?= $(error SRC is not set)
OUT ?= $(error OUT is not set)
OBJ ?= $(OUT)/obj
FLAGS ?= -O3
# Headers found in the output's include folder: boost (a link), and what install-headers copies.
INC := -isystem $(OUT)/include
# Natively only librevenge and libmspub are built, against the system's zlib and ICU
# (MSPUB_DEPS_CFLAGS): their headers alone go to the output (HEADERS=own-headers).
HEADERS ?= headers

ZLIB_SOURCES := adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
  inflate inftrees trees uncompr zutil
ZLIB_OBJ := $(ZLIB_SOURCES:%=$(OBJ)/zlib/%.o)

# ICU: from common, the converters, the data loader, the locale functions libmspub calls and
# what they rest on; from i18n, only the charset detector that libmspub runs on older documents.
# The common list is what the module's link pulls out of a build of all of common (wasm-ld
# --trace): a name missing here shows up as an undefined symbol at the link. The switches leave
# out the services nothing here calls, and the converters the HTML encoding standard does not
# name (libmspub opens only Windows code pages and UTF-16).
ICU_COMMON_SOURCES := appendable bytesinkutil bytestream bytestrie charstr cmemory cstring edits \
  localebuilder locid loclikely locmap patternprops propname putil resource stringpiece uarrsort \
  ucln_cmn ucmndata ucnv ucnv2022 ucnv_bld ucnv_cb ucnv_cnv ucnv_err ucnv_ext ucnv_io ucnv_u16 \
  ucnv_u8 ucnvlat1 ucnvmbcs udata udatamem udataswp uenum uhash uinvchar uloc uloc_keytype \
  uloc_tag umapfile umath umutex unistr uobject uresbund uresdata uscript_props ustr_cnv ustrenum \
  ustrfmt ustring ustrtrns utf_impl util utrace uvector
ICU_CONFIG := -DU_STATIC_IMPLEMENTATION -DU_ENABLE_DYLOAD=0 -DU_CHARSET_IS_UTF8=1 \
  -DUCONFIG_NO_BREAK_ITERATION=1 -DUCONFIG_NO_COLLATION=1 -DUCONFIG_NO_FORMATTING=1 \
  -DUCONFIG_NO_TRANSLITERATION=1 -DUCONFIG_NO_REGULAR_EXPRESSIONS=1 -DUCONFIG_NO_IDNA=1 \
  -DUCONFIG_NO_SERVICE=1 -DUCONFIG_NO_FILE_IO=1 -DUCONFIG_ONLY_HTML_CONVERSION=1
ICU_COMMON_OBJ := $(ICU_COMMON_SOURCES:%=$(OBJ)/icu/common/%.o)
ICU_I18N_SOURCES := ucln_in csdetect csmatch csr2022 csrecog csrmbcs csrsbcs csrucode csrutf8 inputext ucsdet
ICU_I18N_OBJ := $(ICU_I18N_SOURCES:%=$(OBJ)/icu/i18n/%.o)

RVNG_SOURCES := RVNGBinaryData RVNGMemoryStream RVNGProperty RVNGPropertyList RVNGPropertyListVector \
  RVNGString RVNGStringVector RVNGSVGDrawingGenerator
RVNG_STREAM_SOURCES := RVNGStreamImplementation RVNGDirectoryStream RVNGOLEStream RVNGZipStream
RVNG_OBJ := $(RVNG_SOURCES:%=$(OBJ)/librevenge/%.o)
RVNG_STREAM_OBJ := $(RVNG_STREAM_SOURCES:%=$(OBJ)/librevenge/%.o)

MSPUB_OBJ := $(patsubst $(SRC)/libmspub/src/lib/%.cpp,$(OBJ)/libmspub/%.o,$(wildcard $(SRC)/libmspub/src/lib/*.cpp))

.PHONY: wasm native headers own-headers
wasm: $(OUT)/lib/libz.a $(OUT)/lib/libicuuc.a $(OUT)/lib/libicui18n.a $(OUT)/lib/librevenge.a \
  $(OUT)/lib/librevenge-stream.a $(OUT)/lib/libmspub.a
native: $(OUT)/lib/librevenge.a $(OUT)/lib/librevenge-stream.a $(OUT)/lib/libmspub.a

headers: own-headers
	@mkdir -p $(OUT)/include/unicode
	cp $(SRC)/zlib/zlib.h $(SRC)/zlib/zconf.h $(OUT)/include/
	cp $(SRC)/icu/source/common/unicode/*.h $(SRC)/icu/source/i18n/unicode/*.h $(OUT)/include/unicode/
own-headers:
	@mkdir -p $(OUT)/include/librevenge $(OUT)/include/librevenge-stream $(OUT)/include/libmspub
	cp $(SRC)/librevenge/inc/librevenge/*.h $(OUT)/include/librevenge/
	cp $(SRC)/librevenge/inc/librevenge-stream/*.h $(OUT)/include/librevenge-stream/
	cp $(SRC)/libmspub/inc/libmspub/*.h $(OUT)/include/libmspub/

$(OUT)/lib/libz.a: $(ZLIB_OBJ)
$(OUT)/lib/libicuuc.a: $(ICU_COMMON_OBJ)
$(OUT)/lib/libicui18n.a: $(ICU_I18N_OBJ)
$(OUT)/lib/librevenge.a: $(RVNG_OBJ)
$(OUT)/lib/librevenge-stream.a: $(RVNG_STREAM_OBJ)
$(OUT)/lib/libmspub.a: $(MSPUB_OBJ)
$(OUT)/lib/%.a:
	@mkdir -p $(@D)
	@rm -f $@
	@echo "  AR      $(@F)"
	@$(AR) rcs $@ $^

$(OBJ)/zlib/%.o: $(SRC)/zlib/%.c
	@mkdir -p $(@D)
	@echo "  CC      zlib/$*.c"
	@$(CC) $(FLAGS) -DHAVE_UNISTD_H -DHAVE_STDARG_H -c $< -o $@

$(OBJ)/icu/common/%.o: $(SRC)/icu/source/common/%.cpp
	@mkdir -p $(@D)
	@echo "  CXX     icu/common/$*.cpp"
	@$(CXX) $(FLAGS) -std=c++17 $(ICU_CONFIG) -DU_COMMON_IMPLEMENTATION -I$(SRC)/icu/source/common -c $< -o $@

$(OBJ)/icu/i18n/%.o: $(SRC)/icu/source/i18n/%.cpp
	@mkdir -p $(@D)
	@echo "  CXX     icu/i18n/$*.cpp"
	@$(CXX) $(FLAGS) -std=c++17 $(ICU_CONFIG) -DU_I18N_IMPLEMENTATION -I$(SRC)/icu/source/common -I$(SRC)/icu/source/i18n -c $< -o $@

# The three parts of librevenge are told apart by their build macros; the stream library
# needs zlib's headers.
RVNG_MACRO = $(if $(filter $*,$(RVNG_STREAM_SOURCES)),-DLIBREVENGE_STREAM_BUILD,-DLIBREVENGE_BUILD)
$(OBJ)/librevenge/%.o: $(SRC)/librevenge/src/lib/%.cpp | $(HEADERS)
	@mkdir -p $(@D)
	@echo "  CXX     librevenge/$*.cpp"
	@$(CXX) $(FLAGS) -std=c++17 $(RVNG_MACRO) -DBOOST_ERROR_CODE_HEADER_ONLY -DNDEBUG \
	  -I$(SRC)/librevenge/inc -I$(SRC)/librevenge/src/lib $(INC) -c $< -o $@

$(OBJ)/libmspub/%.o: $(SRC)/libmspub/src/lib/%.cpp | $(HEADERS)
	@mkdir -p $(@D)
	@echo "  CXX     libmspub/$*.cpp"
	@$(CXX) $(FLAGS) -std=c++17 -DNDEBUG -I$(SRC)/libmspub/inc -I$(SRC)/libmspub/src/lib $(INC) \
	  $(MSPUB_DEPS_CFLAGS) -c $< -o $@
