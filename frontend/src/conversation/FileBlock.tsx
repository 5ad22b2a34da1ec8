import type { WorkspaceFileRef } from "../backend/records";
import type { ReactNode } from "react";

import { revealBidiControls } from "../ui/bidi";
import { ArchiveIcon, DocumentIcon, MusicIcon, PaperclipIcon, TableIcon } from "../ui/glyph_icons";
import { ImageIcon, VideoIcon } from "../ui/icons";
import { fileKind, type FileKind } from "./file_kind";
import { formatFileSize } from "./format";

const kFileGlyph: Readonly<Record<FileKind, ReactNode>> = {
  image: <ImageIcon size={14} />,
  pdf: <DocumentIcon size={14} />,
  spreadsheet: <TableIcon size={14} />,
  archive: <ArchiveIcon size={14} />,
  audio: <MusicIcon size={14} />,
  video: <VideoIcon size={14} />,
  code: "⌨",
  text: <DocumentIcon size={14} />,
  other: <PaperclipIcon size={14} />,
};

export function FileBlock({ file, onOpen }: { file: WorkspaceFileRef; onOpen?: ((file: WorkspaceFileRef) => void) | undefined }) {
  const size = formatFileSize(file.size);
  const kind = fileKind(file.name, file.mime_type);
  const name = revealBidiControls(file.name);
  return (
    <button type="button" className="file-block" data-kind={kind} title={name} disabled={!onOpen} onClick={() => onOpen?.(file)}>
      <span className="file-block__glyph" aria-hidden="true">
        {kFileGlyph[kind]}
      </span>
      <span className="file-block__name">{name}</span>
      {size && <span className="file-block__size">{size}</span>}
      {onOpen && (
        <span className="file-block__open" aria-hidden="true">
          ↗
        </span>
      )}
    </button>
  );
}
