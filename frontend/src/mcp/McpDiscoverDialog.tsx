import type { KeyboardEvent } from "react";

import type { DiscoveredMcpServer } from "../backend/records";
import { useI18n } from "../i18n";
import { Button, Skeleton } from "../ui/primitives";

export interface McpDiscoverDialogProps {
  // None while the search runs.
  found: DiscoveredMcpServer[] | null;
  listedIds: ReadonlySet<string>;
  onImport(server: DiscoveredMcpServer): void;
  onClose(): void;
}

// Tool servers that other programs on this machine already know, offered for import.
export function McpDiscoverDialog({ found, listedIds, onImport, onClose }: McpDiscoverDialogProps) {
  const { t } = useI18n();
  const onKeyDown = (event: KeyboardEvent) => {
    // Escape closes this dialog and goes on to close the settings around it as well.
    if (event.key === "Escape") onClose();
  };
  return (
    <div
      className="modal-backdrop mcp-discover__backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="mcp-discover" role="dialog" aria-modal="true" aria-labelledby="mcp-discover-title" onKeyDown={onKeyDown}>
        <div className="mcp-discover__head">
          <h3 id="mcp-discover-title">{t("policy.mcp.discoverTitle")}</h3>
          <button type="button" className="mcp__remove" aria-label={t("account.close")} title={t("account.close")} onClick={onClose} autoFocus>
            ×
          </button>
        </div>
        {found === null ? (
          <Skeleton lines={3} />
        ) : found.length === 0 ? (
          <p className="mcp__empty">{t("policy.mcp.discoverEmpty")}</p>
        ) : (
          <ul className="mcp-discover__list">
            {found.map((server, index) => (
              <li key={`${server.client}:${server.id}:${index}`} className="mcp-discover__row" data-server-id={server.id}>
                <div className="mcp-discover__text">
                  <strong>{server.id}</strong>
                  <span className="mcp-discover__client">{server.client}</span>
                  <code>{[server.command, ...server.args].join(" ")}</code>
                </div>
                {listedIds.has(server.id) ? (
                  <span className="mcp-discover__added">{t("policy.mcp.alreadyAdded")}</span>
                ) : (
                  <Button size="sm" aria-label={`${t("policy.mcp.import")}: ${server.id}`} onClick={() => onImport(server)}>
                    {t("policy.mcp.import")}
                  </Button>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
