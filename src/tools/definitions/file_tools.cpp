#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& readFile() {
    static const QJsonObject definition =
        tool("read_file",
             "Read a file's contents. Returns line-numbered output. For large files, use start_line/end_line "
             "to read specific sections.",
             {required("path", stringParam("Absolute or relative path to the file")),
              optional("start_line", integerParam("Start line (1-indexed). Omit to read from beginning.")),
              optional("end_line", integerParam("End line (1-indexed, inclusive). Omit to read to end."))});
    return definition;
}

const QJsonObject& batchReadFiles() {
    static const QJsonObject definition =
        tool("batch_read_files",
             "Read multiple files at once. More efficient than multiple read_file calls. Returns contents of "
             "up to 10 files.",
             {required("paths", arrayOfStrings("Array of file paths to read (max 10)"))});
    return definition;
}

const QJsonObject& writeFile() {
    static const QJsonObject definition =
        tool("write_file",
             "Write content to a file. Creates the file and parent directories if they don't exist. "
             "Overwrites existing content. For targeted changes to existing files, prefer edit_file.",
             {required("path", stringParam("Absolute or relative path of the file to write")),
              required("content", stringParam("The full content to write to the file"))});
    return definition;
}

const QJsonObject& editFile() {
    static const QJsonObject definition = tool(
        "edit_file",
        "Make a targeted edit to a file by finding exact old content and replacing it with new content. "
        "Preserves the rest of the file. The old_content must match exactly (including whitespace and "
        "indentation). Always read_file first to see exact content.",
        {required("path", stringParam("Path to the file to edit")),
         required("old_content", stringParam("The exact content to find (must match file contents exactly)")),
         required("new_content", stringParam("The replacement content"))});
    return definition;
}

const QJsonObject& createFile() {
    static const QJsonObject definition =
        tool("create_file",
             "Create a new file. Fails if the file already exists (use write_file to overwrite). Creates "
             "parent directories automatically.",
             {required("path", stringParam("Path for the new file")),
              required("content", stringParam("Content of the new file"))});
    return definition;
}

const QJsonObject& deleteFile() {
    static const QJsonObject definition = tool("delete_file", "Delete a file or empty directory.",
                                               {required("path", stringParam("Path to delete"))});
    return definition;
}

const QJsonObject& moveFile() {
    static const QJsonObject definition =
        tool("move_file",
             "Move or rename a file or directory. Creates parent directories of destination if needed.",
             {required("source", stringParam("Source path")),
              required("destination", stringParam("Destination path (file or directory)"))});
    return definition;
}

const QJsonObject& copyFile() {
    static const QJsonObject definition =
        tool("copy_file",
             "Copy a file or directory to a new location. Use for backups or duplicating files. Does not "
             "overwrite by default; set overwrite true to replace.",
             {required("source", stringParam("Source path")),
              required("destination", stringParam("Destination path")),
              optional("overwrite", booleanParam("Overwrite if destination exists (default: false)"))});
    return definition;
}

const QJsonObject& fileInfo() {
    static const QJsonObject definition =
        tool("file_info",
             "Get metadata for a file or directory: size, is_directory, modification date, extension. Use to "
             "check existence and stats before reading or editing.",
             {required("path", stringParam("Path to the file or directory"))});
    return definition;
}

const QJsonObject& pathExists() {
    static const QJsonObject definition =
        tool("path_exists",
             "Check if a path exists and whether it is a file or directory. Returns exists, is_directory.",
             {required("path", stringParam("Path to check"))});
    return definition;
}

const QJsonObject& countLines() {
    static const QJsonObject definition =
        tool("count_lines",
             "Count lines in a text file. Fast way to get file size in lines without reading content. Useful "
             "for deciding whether to use read_file with ranges.",
             {required("path", stringParam("Path to the file"))});
    return definition;
}

const QJsonObject& listDirectory() {
    static const QJsonObject definition =
        tool("list_directory",
             "List files and directories with sizes. Supports recursive listing. Automatically hides .git, "
             "node_modules, and dotfiles unless show_hidden is true.",
             {required("path", stringParam("Directory path to list")),
              optional("recursive", booleanParam("List all files recursively (default: false)")),
              optional("show_hidden", booleanParam("Show hidden/dot files (default: false)"))});
    return definition;
}

const QJsonObject& treeView() {
    static const QJsonObject definition =
        tool("tree_view",
             "Show a tree view of a directory structure. Automatically excludes .git, node_modules, "
             "__pycache__, .build directories. Great for understanding project layout.",
             {required("path", stringParam("Root directory to show tree for")),
              optional("max_depth", integerParam("Maximum depth to traverse (default: 4)"))});
    return definition;
}

const QJsonObject& searchFiles() {
    static const QJsonObject definition =
        tool("search_files",
             "Search for files by name pattern within a directory tree. Uses glob patterns. Excludes .git "
             "and node_modules.",
             {required("directory", stringParam("Root directory to search in")),
              required("pattern",
                       stringParam("Glob pattern to match file names (e.g. '*.swift', 'package.json')"))});
    return definition;
}

const QJsonObject& grepSearch() {
    static const QJsonObject definition = tool(
        "grep_search",
        "Search for text patterns in file contents across a directory. Returns matching lines with file "
        "paths and line numbers. Excludes .git, node_modules, .build directories.",
        {required("query", stringParam("Search term or regex pattern")),
         required("path", stringParam("Directory or file to search within")),
         optional("is_regex",
                  booleanParam("Treat query as regex (default: false, uses literal/fixed string matching)")),
         optional("include", stringParam("Glob pattern to filter files (e.g. '*.py', '*.swift')"))});
    return definition;
}

const QJsonObject& findAndReplace() {
    static const QJsonObject definition =
        tool("find_and_replace",
             "Find and replace a string across all files in a directory. Useful for renaming symbols, "
             "updating imports, or project-wide refactoring. Supports dry_run to preview changes.",
             {required("directory", stringParam("Root directory to search in")),
              required("find", stringParam("The exact string to find")),
              required("replace", stringParam("The replacement string")),
              optional("include", stringParam("File extension filter (e.g. '*.swift', '*.ts')")),
              optional("dry_run", booleanParam("Preview changes without modifying files (default: false)"))});
    return definition;
}

const QJsonObject& appendFile() {
    static const QJsonObject definition =
        tool("append_file",
             "Append content to an existing file. Creates the file if it doesn't exist. Does not overwrite.",
             {required("path", stringParam("Path to the file")),
              required("content", stringParam("Content to append"))});
    return definition;
}

const QJsonObject& createDirectory() {
    static const QJsonObject definition = tool(
        "create_directory",
        "Create a directory (and parent directories if needed). Fails if path exists and is not a directory.",
        {required("path", stringParam("Path of directory to create"))});
    return definition;
}

const QJsonObject& compressFiles() {
    static const QJsonObject definition =
        tool("compress_files", "Compress files or a directory into a zip archive.",
             {required("paths", arrayOfStrings("Paths to compress")),
              required("output", stringParam("Output zip path"))});
    return definition;
}

const QJsonObject& extractArchive() {
    static const QJsonObject definition =
        tool("extract_archive", "Extract a zip or tar archive to a directory.",
             {required("path", stringParam("Path to the archive")),
              required("destination", stringParam("Destination directory"))});
    return definition;
}

} // namespace

std::span<const Definition> fileTools() {
    static constexpr Definition definitions[] = {
        &readFile,       &batchReadFiles, &writeFile,       &editFile,      &createFile,
        &deleteFile,     &moveFile,       &copyFile,        &fileInfo,      &pathExists,
        &countLines,     &listDirectory,  &treeView,        &searchFiles,   &grepSearch,
        &findAndReplace, &appendFile,     &createDirectory, &compressFiles, &extractArchive,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
