// The records exchanged with the application, in their JSON form.

export interface Settings {
  shellPath: string;
}

export interface Secrets {
  password: string;
  sshPassword: string;
  passphrase: string;
  privateKey?: string;
}

export interface SSH {
  enabled: boolean;
  host: string;
  port: number;
  user: string;
  auth: string;
  keySource?: string;
  keyPath: string;
  fingerprint: string;
}

export interface Source {
  needsCredentials: boolean;
  id: string;
  name: string;
  host: string;
  port: number;
  user: string;
  tls: boolean;
  ssh: SSH;
  hasPassword: boolean;
  hasSSHSecret: boolean;
  hasSSHPrivateKey: boolean;
}

export interface SourceInput {
  source: Source;
  secrets: Secrets;
  clearPassword: boolean;
  clearPassphrase: boolean;
  clearPrivateKey: boolean;
}

export interface Request {
  exportFormat: string;
  excludedTables: string[] | null;
  kind: string;
  sourceId: string;
  sourceSchema: string;
  targetId: string;
  targetSchema: string;
  path: string;
  compression: string;
  consistent: boolean;
  threads: number;
  maxRate: string;
}

export interface Preview {
  excluded: string[] | null;
  token: string;
  request: Request;
  sourceLabel: string;
  targetLabel: string;
  objects: string[] | null;
  overwrite: string[] | null;
  preserve: string[] | null;
  warnings: string[] | null;
}

export interface Task {
  id: string;
  kind: string;
  title: string;
  status: string;
  stage: string;
  progress: number;
  startedAt: string;
  endedAt: string | null;
  logs: string[] | null;
  error: string;
  path: string;
}

export interface Table {
  name: string;
  type: string;
  rows: number;
  bytes: number;
  engine: string;
}

export interface Environment {
  shellPath: string;
  shellVersion: string;
  shellError: string;
  configDir: string;
}
