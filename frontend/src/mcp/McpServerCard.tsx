import type { McpServer, McpServerStatus } from "../backend/records";
import { useI18n } from "../i18n";
import { dotHint, dotTone, maskEnv } from "./mcp_form";

export interface McpServerCardProps {
  server: McpServer;
  status: McpServerStatus | undefined;
  onToggle(server: McpServer): void;
  onRemove(server: McpServer): void;
}

export function McpServerCard({ server, status, onToggle, onRemove }: McpServerCardProps) {
  const { t } = useI18n();
  const tone = dotTone(server, status);
  return (
    <li className="mcp__card" data-server-id={server.id} data-enabled={server.enabled ? "" : undefined}>
      <div className="mcp__card-head">
        <span className="mcp__dot" data-tone={tone} title={dotHint(status)} />
        <strong className="mcp__id">{server.id}</strong>
        {status?.status === "ready" && <span className="mcp__tools">{`${status.tools} tools`}</span>}
        {(status?.status === "failed" || status?.status === "exited") && (
          <span className="mcp__failed" title={dotHint(status)}>
            {status.status}
          </span>
        )}
        <input
          type="checkbox"
          className="mcp__enabled"
          aria-label={`${t("policy.mcp.enabled")}: ${server.id}`}
          title={t("policy.mcp.enabled")}
          checked={server.enabled}
          onChange={() => onToggle(server)}
        />
        <button
          type="button"
          className="mcp__remove"
          aria-label={`${t("policy.mcp.remove")}: ${server.id}`}
          title={t("policy.mcp.remove")}
          onClick={() => onRemove(server)}
        >
          ×
        </button>
      </div>
      <dl className="mcp__details">
        <dt>{t("policy.mcp.command")}</dt>
        <dd>
          <code>{server.command}</code>
        </dd>
        {server.args.length > 0 && (
          <>
            <dt>{t("policy.mcp.args")}</dt>
            <dd>
              <code>{server.args.join(" ")}</code>
            </dd>
          </>
        )}
        {server.env.length > 0 && (
          <>
            <dt>{t("policy.mcp.env")}</dt>
            <dd>
              <code>{server.env.map(maskEnv).join(", ")}</code>
            </dd>
          </>
        )}
        {status?.status === "failed" && status.error && (
          <>
            <dt>{t("policy.mcp.failure")}</dt>
            <dd className="mcp__failure">{status.error}</dd>
          </>
        )}
      </dl>
    </li>
  );
}
