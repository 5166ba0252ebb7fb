# The web tree: web/ copied to dist/web/, plus what other fragments generate into it
# (WEB_GENERATED: the conversion module, fonts, vendor scripts; WEB_GENERATED_DIRS: folders of
# dist/web/ that a rule fills whole). The host embeds dist/web/, which holds exactly these: a
# file taken out of web/ is removed from it as well, so that it is never embedded.

WEB_SOURCES := $(shell find web -type f 2>/dev/null)
# A file removed or renamed in web/ changes the time of its folder, which makes the tree again.
WEB_FOLDERS := $(shell find web -type d 2>/dev/null)
WEB_STAMP := $(BUILD)/web.stamp
ALL += $(WEB_STAMP)

# rsync makes dist/web/ the copy of web/, deleting what web/ does not hold, except the generated
# files and folders and the folders that hold them (P: protected from deletion), whatever their
# order of building.
web_generated = $(patsubst $(DIST)/web/%,/%,$(filter $(DIST)/web/%,$(WEB_GENERATED)))
web_protect = $(foreach f,$(web_generated),--filter='P $(f)') $(foreach d,$(sort $(dir $(web_generated))),--filter='P $(d)') \
  $(foreach d,$(WEB_GENERATED_DIRS),--filter='P /$(d)/***')

# Second expansion: fragments read after this one may still add to WEB_GENERATED.
.SECONDEXPANSION:
$(WEB_STAMP): $(WEB_SOURCES) $(WEB_FOLDERS) $$(WEB_GENERATED) $(wildcard mk/*.mk)
	@mkdir -p $(DIST)/web $(@D)
	rsync -r --delete $(web_protect) web/ $(DIST)/web/
	@touch $@

# The tree's assembly on a small tree of its own, and dist/web/ against web/ and what is generated.
.PHONY: test-web
TESTS += test-web
test-web: $(WEB_STAMP)
	WEB_GENERATED='$(patsubst $(DIST)/web/%,%,$(filter $(DIST)/web/%,$(WEB_GENERATED)))' \
	  WEB_GENERATED_DIRS='$(WEB_GENERATED_DIRS)' timeout 120 node --test tests/web/

# The JavaScript of the window and of the tests in the layout of .prettierrc.json (prettier from npm).
.PHONY: format-js
FORMATS += format-js
format-js:
	node_modules/.bin/prettier --log-level warn --write 'web/**/*.js' 'tests/**/*.js'
