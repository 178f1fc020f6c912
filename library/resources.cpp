// The resources, embedded in the section that hosts read from the file (see resource_section.h).
// The section is allocated but nothing in the library reads it.
#define QV_STRINGIFY2(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY2(x)

asm(".pushsection .qvresources, \"a\"\n"
    ".balign 8\n"
    ".incbin \"" QV_STRINGIFY(QV_RESOURCE_FILE) "\"\n"
    ".popsection\n");
