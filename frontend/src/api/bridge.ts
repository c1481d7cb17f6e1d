// The only code that touches the application's binding object. Every operation returns a
// promise of its result; outside the desktop application every call fails at once.
import type {
  Environment,
  Preview,
  Request,
  Settings,
  Source,
  SourceInput,
  Table,
  Task,
} from './records';

// What the desktop window (or the test host's bridge script) installs before the page loads.
export interface Binding {
  call(name: string, ...args: unknown[]): Promise<unknown>;
  on(event: string, handler: (data: unknown) => void): () => void;
}

export const outsideMessage = '请在 VesperDB 桌面应用中运行；浏览器预览不连接数据库。';

function binding(): Binding | undefined {
  return (globalThis as { vesper?: Binding }).vesper;
}

function call<T>(name: string, ...args: unknown[]): Promise<T> {
  const b = binding();
  if (!b) return Promise.reject(new Error(outsideMessage));
  return b.call(name, ...args) as Promise<T>;
}

export const api = {
  ListSources: () => call<Source[]>('ListSources'),
  SaveSource: (input: SourceInput) => call<Source>('SaveSource', input),
  DeleteSource: (id: string) => call<void>('DeleteSource', id),
  TestSource: (input: SourceInput) => call<string>('TestSource', input),
  Schemas: (sourceId: string) => call<string[]>('Schemas', sourceId),
  Tables: (sourceId: string, schema: string) => call<Table[]>('Tables', sourceId, schema),
  Prepare: (request: Request) => call<Preview>('Prepare', request),
  Start: (token: string) => call<string>('Start', token),
  Cancel: (taskId: string) => call<void>('Cancel', taskId),
  Tasks: () => call<Task[]>('Tasks'),
  Environment: () => call<Environment>('Environment'),
  SaveSettings: (settings: Settings) => call<void>('SaveSettings', settings),
  CopyConfig: () => call<Request | null>('CopyConfig'),
  SaveCopyConfig: (request: Request) => call<void>('SaveCopyConfig', request),
  ExportConfig: () => call<Request | null>('ExportConfig'),
  SaveExportConfig: (request: Request) => call<void>('SaveExportConfig', request),
  RevealExport: (taskId: string) => call<void>('RevealExport', taskId),
  ChoosePath: (kind: string) => call<string>('ChoosePath', kind),
  ChooseConnectionsFile: () => call<string>('ChooseConnectionsFile'),
  ExportConnections: (password: string) => call<string>('ExportConnections', password),
  ImportConnections: (path: string, password: string) =>
    call<number>('ImportConnections', path, password),
};

export type Api = typeof api;

// Subscribes to task changes; returns the unsubscribe function (a no-op outside the app).
export function onTaskUpdated(handler: (task: Task) => void): () => void {
  const b = binding();
  if (!b) return () => {};
  return b.on('task:updated', (data) => handler(data as Task));
}

// The text shown for a failure: an error object's message, or the value turned to text.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && 'message' in e) {
    return String((e as { message: unknown }).message);
  }
  return String(e);
}
