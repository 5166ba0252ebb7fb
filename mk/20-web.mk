# The web tree: web/ copied to dist/web/, plus what other fragments generate into it
# (WEB_GENERATED: the conversion module, fonts, vendor scripts). The host embeds dist/web/.

WEB_SOURCES := $(shell find web -type f 2>/dev/null)
WEB_STAMP := $(BUILD)/web.stamp
ALL += $(WEB_STAMP)

# Second expansion: fragments read after this one may still add to WEB_GENERATED.
.SECONDEXPANSION:
$(WEB_STAMP): $(WEB_SOURCES) $$(WEB_GENERATED)
	@mkdir -p $(DIST)/web $(@D)
	cp -r web/. $(DIST)/web/
	@touch $@
