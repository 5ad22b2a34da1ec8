import type { WorkspaceFileRef } from "../backend/records";
import { fileKind, kFileGlyph } from "./file_kind";
import { formatFileSize } from "./format";

export function FileBlock({ file, onOpen }: { file: WorkspaceFileRef; onOpen?: ((file: WorkspaceFileRef) => void) | undefined }) {
  const size = formatFileSize(file.size);
  const kind = fileKind(file.name, file.mime_type);
  return (
    <button type="button" className="file-block" data-kind={kind} title={file.name} disabled={!onOpen} onClick={() => onOpen?.(file)}>
      <span className="file-block__glyph" aria-hidden="true">
        {kFileGlyph[kind]}
      </span>
      <span className="file-block__name">{file.name}</span>
      {size && <span className="file-block__size">{size}</span>}
      {onOpen && (
        <span className="file-block__open" aria-hidden="true">
          ↗
        </span>
      )}
    </button>
  );
}
